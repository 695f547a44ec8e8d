#pragma once

#include <QWidget>

#include "SegmentCellPainter.h"

// A row of seven-segment digit cells showing a number; the digits the
// integer part leaves free show decimals.
class SegmentNumberDisplay : public QWidget {
    Q_OBJECT
public:
    explicit SegmentNumberDisplay(QWidget* parent = nullptr);

    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    double value() const { return value_; }
    void setRange(double min, double max);
    // Limited to minimum..maximum; an unchanged value does nothing; NaN raises
    // InvalidFloatOperation and leaves the gauge as it was.
    void setValue(double value);

    const SegmentStyle& segments() const { return painter_.style(); }

    int cellCount() const;
    // The cell rectangles, from the left.
    QRect cellRect(int index) const;

    QSize sizeHint() const override { return {108, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void requestRepaint(const QRect& area);

    double minimum_ = 0, maximum_ = 100, value_ = 0;
    SegmentCellPainter painter_;
};
