/*
 * Shows a number in a row of seven-segment cells that divide the widget's width among them. The
 * range decides how many cells there are, and the value is limited to it before being stored. The
 * setters store and ask FrameClock for a repaint; paintEvent then derives characters and segments
 * from the stored value.
 */
#include "SegmentNumberDisplay.h"

#include <QPainter>
#include <cmath>

#include "FrameClock.h"
#include "GaugeGeometry.h"
#include "InstrumentCache.h"
#include "SegmentGeometry.h"

SegmentNumberDisplay::SegmentNumberDisplay(QWidget* parent) : QWidget(parent) {
    SegmentStyle style;
    style.gapProportional = false; // gap in pixels
    style.antiAlias = false;
    painter_.setStyle(style);
    resize(sizeHint());
}

void SegmentNumberDisplay::requestRepaint(const QRect& area) { FrameClock::of(this).request(this, area); }

void SegmentNumberDisplay::setRange(double min, double max) {
    if (min == minimum_ && max == maximum_) return;
    minimum_ = min;
    maximum_ = max;
    value_ = GaugeGeometry::limitValue(value_, minimum_, maximum_);
    // Another range can mean another cell count, which moves the cells, so the whole widget is
    // repainted.
    requestRepaint(rect());
}

void SegmentNumberDisplay::setValue(double value) {
    const double limited = GaugeGeometry::limitValue(value, minimum_, maximum_);
    if (limited == value_) return;
    // The count depends on the range alone, so both strings have n characters and compare cell by
    // cell. With three cells, going from 5.00 to 5.01 repaints only the last one.
    const int n = cellCount();
    const auto before = SegmentGeometry::numberToCells(value_, n);
    value_ = limited;
    const auto after = SegmentGeometry::numberToCells(value_, n);
    // Only the box around the cells that show something else is repainted.
    QRect changed;
    for (int i = 0; i < n; ++i)
        if (before.chars[std::size_t(i)] != after.chars[std::size_t(i)] ||
            (i == before.pointCell) != (i == after.pointCell))
            changed |= cellRect(i);
    requestRepaint(changed);
}

int SegmentNumberDisplay::cellCount() const {
    return SegmentGeometry::autoCellCount(minimum_, maximum_);
}

QRect SegmentNumberDisplay::cellRect(int index) const {
    const int n = cellCount();
    // Neighbouring cells round the same shared edge, so they neither overlap nor leave a gap: 100
    // pixels in three cells split at 33 and 67.
    const int x0 = int(std::lround(double(index) * width() / n));
    const int x1 = int(std::lround(double(index + 1) * width() / n));
    return QRect(x0, 0, x1 - x0, height());
}

void SegmentNumberDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), painter_.style().background);
    const int n = cellCount();
    const auto cells = SegmentGeometry::numberToCells(value_, n);
    const qreal dpr = InstrumentCache::deviceRatio(painter);
    for (int i = 0; i < n; ++i)
        painter_.draw(painter, cellRect(i), SegmentGeometry::segmentsOf(cells.chars[i]), i == cells.pointCell,
                      dpr);
}
