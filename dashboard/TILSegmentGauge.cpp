/*
 * Shows a number in a row of seven-segment cells whose count comes either from the range or from a
 * fixed setting. SetValue, SetRange and SetDigits store their input and request a repaint through
 * TFrameClock. On painting, NumberToCells spreads the stored value over the cells and Painter_
 * draws each with its segments and point.
 */
#include "TILSegmentGauge.h"

#include <QPainter>
#include <cmath>

#include "FrameClock.h"
#include "GaugeGeometry.h"
#include "InstrumentCache.h"
#include "SegmentGeometry.h"

TILSegmentGauge::TILSegmentGauge(QWidget* parent) : QWidget(parent) {
    TILSegmentStyle style;
    // The style is completed before SetStyle hands it to Painter_.
    style.GapProportional = false; // gap in pixels
    style.AntiAlias = false;
    Painter_.SetStyle(style);
    resize(sizeHint());
}

void TILSegmentGauge::RequestRepaint(const QRect& area) { TFrameClock::Of(this).Request(this, area); }

void TILSegmentGauge::SetRange(double min, double max) {
    if (min == Min_ && max == Max_) return;
    Min_ = min;
    Max_ = max;
    Value_ = GaugeGeometry::LimitValue(Value_, Min_, Max_);
    RequestRepaint(rect());
}

void TILSegmentGauge::SetValue(double value) {
    const double limited = GaugeGeometry::LimitValue(value, Min_, Max_);
    if (limited == Value_) return;
    // Range and digit settings stay the same here, so one count serves both strings. A change too
    // small to alter a shown digit leaves the rectangle below empty.
    const int n = CellCount();
    const auto before = SegmentGeometry::NumberToCells(Value_, n);
    Value_ = limited;
    const auto after = SegmentGeometry::NumberToCells(Value_, n);
    // Only the box around the cells that show something else is repainted.
    QRect changed;
    for (int i = 0; i < n; ++i)
        if (before.Chars[std::size_t(i)] != after.Chars[std::size_t(i)] ||
            (i == before.PointCell) != (i == after.PointCell))
            changed |= CellRect(i);
    RequestRepaint(changed);
}

void TILSegmentGauge::SetDigits(const DigitsSettings& digits) {
    Digits_ = digits;
    // A new cell count moves the cell edges, so the whole widget is repainted.
    RequestRepaint(rect());
}

int TILSegmentGauge::CellCount() const {
    // The setting is stored as given and raised to at least 1 here, which keeps CellRect from
    // dividing by zero. A range of 0 to 100 gives three cells with AutoSize, while a fixed four
    // show 7.25 as 7.250.
    return Digits_.AutoSize ? SegmentGeometry::AutoCellCount(Min_, Max_) : std::max(Digits_.NumberDigits, 1);
}

QRect TILSegmentGauge::CellRect(int index) const {
    const int n = CellCount();
    const int x0 = int(std::lround(double(index) * width() / n));
    // The right edge uses the same formula as the next cell's left edge, so the cells fill the
    // width exactly even when it does not divide evenly.
    const int x1 = int(std::lround(double(index + 1) * width() / n));
    return QRect(x0, 0, x1 - x0, height());
}

void TILSegmentGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The background goes down first, as the cells are drawn over it.
    painter.fillRect(rect(), Painter_.Style().Background);
    const int n = CellCount();
    const auto cells = SegmentGeometry::NumberToCells(Value_, n);
    const qreal dpr = InstrumentCache::DeviceRatio(painter);
    for (int i = 0; i < n; ++i)
        Painter_.Draw(painter, CellRect(i), SegmentGeometry::SegmentsOf(cells.Chars[i]), i == cells.PointCell,
                      dpr);
}
