#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QPolygonF>
#include <QWidget>

// Scale of an angular gauge. The value Min stands at 360 - MaxAngle, Max at
// 360 - MinAngle, values growing clockwise.
struct TILGaugeScale {
    double MinAngle = 315;
    double MaxAngle = 225;
    double Position = 0.9; // outer ends of the ticks, fraction of R
    struct {
        int Count = 9;
        double Length = 0.05, Thickness = 0.02; // fractions of 2R
        QColor Color = QColor::fromRgba(0xFF000000);
        struct {
            double Position = 0.75; // fraction of the scale radius
            double Size = 0.09;     // points per R
            QColor Color = QColor::fromRgba(0xFFFFFFFF);
        } Labels;
    } MajorTicks;
    struct {
        int Count = 1;
        double Length = 0.02, Thickness = 0.01;
        QColor Color = QColor::fromRgba(0xFF000000);
    } MinorTicks;
    struct {
        int NumberDigits = 2;
        bool FixedPrecision = false;
    } Precision;
};

struct TILGaugeCaption {
    QString Text;
    double Size = 0.09; // points per R
    double PositionX = 0, PositionY = 0.7; // offset from the centre, fractions of R
    QColor Color = QColor::fromRgba(0xFF000000);
};

struct TILGaugeHand {
    double Length = 0.78, TailLength = 0.4; // fractions of R
    double TipWidth = 0.02, TailWidth = 0.08;
    QColor Color = QColor::fromRgba(0xFFFF4500);
    double CenterTopSize = 0.123; // cap diameter, fraction of D
    QColor CenterTopColor = QColor::fromRgba(0xFF000000);
};

// A needle gauge on a round dial. Outside the dial it paints nothing, so the
// parent's background shows through the corners.
class TILAngularGauge : public QWidget {
    Q_OBJECT
public:
    explicit TILAngularGauge(QWidget* parent = nullptr);

    double Min() const { return Min_; }
    double Max() const { return Max_; }
    double Value() const { return Value_; }
    void SetRange(double min, double max);
    // Limited to Min..Max; an unchanged value does nothing; NaN raises
    // EInvalidOp and leaves the gauge as it was.
    void SetValue(double value);

    const TILGaugeScale& Scale() const { return Scale_; }
    void SetScale(const TILGaugeScale& scale);
    const TILGaugeCaption& Caption() const { return Caption_; }
    void SetCaption(const TILGaugeCaption& caption);
    QFont LabelFont() const { return LabelFont_; }
    void SetLabelFont(const QFont& font);
    QFont CaptionFont() const { return CaptionFont_; }
    void SetCaptionFont(const QFont& font);

    // Reference lengths: dial diameter D and inner radius R, in pixels.
    double DialDiameter() const;
    double InnerRadius() const;
    QPointF DialCenter() const;
    // Screen angle of the needle for the stored value.
    double NeedleAngle() const;
    // The box around the needle and its cap at a screen angle, antialiased
    // edges included: what a change of value repaints at either angle.
    QRect NeedleArea(double angle) const;

    // Texts of the major tick labels, in the widget's locale.
    QStringList ScaleLabels() const;

    QSize sizeHint() const override { return {160, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void RequestRepaint();
    void RequestRepaint(const QRect& area);
    void DropFace();
    // The needle drawn along +x from the pivot, before rotation.
    QPolygonF NeedleShape() const;
    double CapRadius() const;
    void PaintFace(QPainter& painter) const;
    void PaintNeedle(QPainter& painter);

    double Min_ = 0, Max_ = 100, Value_ = 0;
    TILGaugeScale Scale_;
    TILGaugeCaption Caption_;
    TILGaugeHand Hand_;
    QFont LabelFont_, CaptionFont_;
    QColor Color_ = QColor::fromRgba(0xFFF0F8FF);
    QColor BorderColor_ = QColor::fromRgba(0xFFD3D3D3);
    double BevelWidth_ = 0.02; // each ring, fraction of D
    QPixmap Face_;
    QPixmap Cap_;
    QPointF CapCorner_; // where Cap_ goes, on a device pixel's corner
};
