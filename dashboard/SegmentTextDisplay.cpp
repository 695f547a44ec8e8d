/*
 * Shows a text in a grid of seven-segment cells. The text is stored as given and laid out into
 * rows and columns only in paintEvent, so a change of grid size reflows it without setting it
 * again. Each change asks FrameClock to repaint the whole widget.
 */
#include "SegmentTextDisplay.h"

#include <QPainter>
#include <cmath>

#include "FrameClock.h"
#include "InstrumentCache.h"
#include "SegmentGeometry.h"

SegmentTextDisplay::SegmentTextDisplay(QWidget* parent) : QWidget(parent) {
    resize(sizeHint());
}

void SegmentTextDisplay::requestRepaint() { FrameClock::of(this).request(this, rect()); }

void SegmentTextDisplay::setText(std::string_view text) {
    if (text == text_) return;
    text_.assign(text);
    requestRepaint();
}

void SegmentTextDisplay::setRows(int rows) {
    // At least one row, because cellRect divides by rows_; setCols does the same for cols_.
    rows_ = std::max(rows, 1);
    requestRepaint();
}

void SegmentTextDisplay::setCols(int cols) {
    cols_ = std::max(cols, 1);
    requestRepaint();
}

QRect SegmentTextDisplay::cellRect(int row, int col) const {
    const int x0 = int(std::lround(double(col) * width() / cols_));
    const int x1 = int(std::lround(double(col + 1) * width() / cols_));
    // Rows share rounded edges just as columns do: 80 pixels in three rows split at 27 and 53.
    const int y0 = int(std::lround(double(row) * height() / rows_));
    const int y1 = int(std::lround(double(row + 1) * height() / rows_));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

void SegmentTextDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), painter_.style().background);
    // The string holds exactly rows_ * cols_ characters, padded with spaces, so the index below
    // stays inside it however short the text is.
    const std::string cells = SegmentGeometry::textToCells(text_, rows_, cols_);
    const qreal dpr = InstrumentCache::deviceRatio(painter);
    for (int row = 0; row < rows_; ++row)
        for (int col = 0; col < cols_; ++col)
            painter_.draw(painter, cellRect(row, col),
                          SegmentGeometry::segmentsOf(cells[std::size_t(row) * cols_ + col]), false, dpr);
}
