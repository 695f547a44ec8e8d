#pragma once

#include <QWidget>

#include "SegmentCellPainter.h"

// A row of seven-segment digit cells showing a number; the digits the
// integer part leaves free show decimals.
class TILSegmentGauge : public QWidget {
    Q_OBJECT
public:
    explicit TILSegmentGauge(QWidget* parent = nullptr);

    struct DigitsSettings {
        bool AutoSize = true;
        int NumberDigits = 4; // cell count when AutoSize is off
    };

    double Min() const { return Min_; }
    double Max() const { return Max_; }
    double Value() const { return Value_; }
    void SetRange(double min, double max);
    // Limited to Min..Max; an unchanged value does nothing; NaN raises
    // EInvalidOp and leaves the gauge as it was.
    void SetValue(double value);

    const DigitsSettings& Digits() const { return Digits_; }
    void SetDigits(const DigitsSettings& digits);
    const TILSegmentStyle& Segments() const { return Painter_.Style(); }

    int CellCount() const;
    // The cell rectangles, from the left.
    QRect CellRect(int index) const;

    QSize sizeHint() const override { return {108, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void RequestRepaint(const QRect& area);

    double Min_ = 0, Max_ = 100, Value_ = 0;
    DigitsSettings Digits_;
    SegmentCellPainter Painter_;
};
