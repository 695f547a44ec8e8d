#pragma once

#include <QWidget>

// A horizontal bar that fills from the left, drawn as the style draws a
// progress bar. Unlike QProgressBar, whose setValue paints the whole bar at
// once, a new value is painted with the next frame of the window, and only
// where the fill's end moved.
class BarGauge : public QWidget {
    Q_OBJECT
public:
    explicit BarGauge(QWidget* parent = nullptr);

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    int value() const { return value_; }
    void setRange(int min, int max);
    // Held within minimum..maximum; an unchanged value does nothing.
    void setValue(int value);
    // The columns of the bar that a move from one value to another repaints.
    QRect changedArea(int before, int after) const;

    QSize sizeHint() const override { return {100, 17}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void requestRepaint();

    int minimum_ = 0, maximum_ = 100, value_ = 0;
};
