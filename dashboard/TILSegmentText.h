/*
 * Declares a widget that keeps a text and a grid size and paints them through its own cell
 * painter. Changes go through the setters, which also request the repaint.
 */
#pragma once

#include <QWidget>
#include <string>
#include <string_view>

#include "SegmentCellPainter.h"

// A grid of seven-segment character cells showing a text.
class TILSegmentText : public QWidget {
    Q_OBJECT
public:
    explicit TILSegmentText(QWidget* parent = nullptr);

    const std::string& Text() const { return Text_; }
    // An unchanged text does nothing.
    void SetText(std::string_view text);

    int Rows() const { return Rows_; }
    int Cols() const { return Cols_; }
    void SetRows(int rows);
    void SetCols(int cols);
    const TILSegmentStyle& Segments() const { return Painter_.Style(); }

    // Row and col count from 0, in widget coordinates.
    QRect CellRect(int row, int col) const;

    QSize sizeHint() const override { return {250, 80}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void RequestRepaint();

    std::string Text_;
    // Both stay at least 1, as the setters clamp them.
    int Rows_ = 1, Cols_ = 1;
    SegmentCellPainter Painter_;
};
