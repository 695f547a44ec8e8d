/*
 * Declares a widget that keeps a text and a grid size and draws the text cell by cell through its
 * own SegmentCellPainter.
 */
#pragma once

#include <QWidget>
#include <string>
#include <string_view>

#include "SegmentCellPainter.h"

// A grid of seven-segment character cells showing a text.
class SegmentTextDisplay : public QWidget {
    Q_OBJECT
public:
    explicit SegmentTextDisplay(QWidget* parent = nullptr);

    const std::string& text() const { return text_; }
    // An unchanged text does nothing.
    void setText(std::string_view text);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    void setRows(int rows);
    void setCols(int cols);
    const SegmentStyle& segments() const { return painter_.style(); }

    // Pixels of a cell, with row and col counted from 0 at the top left.
    QRect cellRect(int row, int col) const;

    QSize sizeHint() const override { return {250, 80}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void requestRepaint();

    std::string text_;
    // Both stay at least 1, since cellRect divides by them.
    int rows_ = 1, cols_ = 1;
    SegmentCellPainter painter_;
};
