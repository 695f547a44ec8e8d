/*
 * Shows a text as a grid of segment cells. The setters store new state and ask the frame clock to
 * repaint the whole widget. When the paint event comes, the text is laid out into one character
 * per cell, and each is drawn in its own rectangle.
 */
#include "TILSegmentText.h"

#include <QPainter>
#include <cmath>

#include "FrameClock.h"
#include "InstrumentCache.h"
#include "SegmentGeometry.h"

TILSegmentText::TILSegmentText(QWidget* parent) : QWidget(parent) {
    resize(sizeHint());
}

void TILSegmentText::RequestRepaint() { TFrameClock::Of(this).Request(this, rect()); }

void TILSegmentText::SetText(std::string_view text) {
    if (text == Text_) return;
    Text_.assign(text);
    RequestRepaint();
}

void TILSegmentText::SetRows(int rows) {
    // At least one row, because CellRect divides by this count.
    Rows_ = std::max(rows, 1);
    RequestRepaint();
}

void TILSegmentText::SetCols(int cols) {
    Cols_ = std::max(cols, 1);
    RequestRepaint();
}

// Rounds shared edges, not sizes, so neighbours meet without gaps: width 250 over 3 columns gives
// edges 0, 83, 167, 250.
QRect TILSegmentText::CellRect(int row, int col) const {
    const int x0 = int(std::lround(double(col) * width() / Cols_));
    const int x1 = int(std::lround(double(col + 1) * width() / Cols_));
    const int y0 = int(std::lround(double(row) * height() / Rows_));
    const int y1 = int(std::lround(double(row + 1) * height() / Rows_));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

void TILSegmentText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Painter_.Style().Background);
    const std::string cells = SegmentGeometry::TextToCells(Text_, Rows_, Cols_);
    const qreal dpr = InstrumentCache::DeviceRatio(painter);
    for (int row = 0; row < Rows_; ++row)
        for (int col = 0; col < Cols_; ++col)
            Painter_.Draw(painter, CellRect(row, col),
                          SegmentGeometry::SegmentsOf(cells[std::size_t(row) * Cols_ + col]), false, dpr);
}
