#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QPolygonF>
#include <QWidget>

#include "GaugeGeometry.h"
#include "InstrumentCache.h"

// How a needle gauge's scale looks; where its values and ticks stand is its
// GaugeGeometry::ScaleMap.
struct GaugeScale {
    double position = 0.9; // outer ends of the ticks, fraction of R
    struct {
        double length = 0.05, thickness = 0.02; // fractions of 2R
        QColor color = QColor::fromRgba(0xFF000000);
        struct {
            double position = 0.75; // fraction of the scale radius
            double size = 0.09;     // points per R
            QColor color = QColor::fromRgba(0xFFFFFFFF);
        } labels;
    } majorTicks;
    struct {
        double length = 0.02, thickness = 0.01;
        QColor color = QColor::fromRgba(0xFF000000);
    } minorTicks;
    struct {
        int numberDigits = 2;
        bool fixedPrecision = false;
    } precision;
};

struct GaugeCaption {
    QString text;
    double size = 0.09; // points per R
    double positionX = 0, positionY = 0.7; // offset from the centre, fractions of R
    QColor color = QColor::fromRgba(0xFF000000);
};

struct GaugeNeedle {
    double length = 0.78, tailLength = 0.4; // fractions of R
    double tipWidth = 0.02, tailWidth = 0.08;
    QColor color = QColor::fromRgba(0xFFFF4500);
    double capSize = 0.123; // cap diameter, fraction of D
    QColor capColor = QColor::fromRgba(0xFF000000);
};

// A needle gauge on a round dial. Outside the dial it paints nothing, so the
// parent's background shows through the corners.
class NeedleGauge : public QWidget {
    Q_OBJECT
public:
    explicit NeedleGauge(QWidget* parent = nullptr);

    double minimum() const { return scaleMap_.minimum; }
    double maximum() const { return scaleMap_.maximum; }
    double value() const { return value_; }
    void setRange(double min, double max);
    // Range, arc and tick counts; the value is limited to the new range.
    void setScaleMap(const GaugeGeometry::ScaleMap& map);
    // Limited to minimum..maximum; an unchanged value does nothing; NaN
    // raises InvalidFloatOperation and leaves the gauge as it was.
    void setValue(double value);

    void setCaption(const GaugeCaption& caption);
    void setLabelFont(const QFont& font);
    void setCaptionFont(const QFont& font);

    // Reference lengths: dial diameter D and inner radius R, in pixels.
    double dialDiameter() const;
    double innerRadius() const;
    QPointF dialCenter() const;
    // Screen angle of the needle for the stored value.
    double needleAngle() const;
    // The box around the needle and its cap at a screen angle, antialiased
    // edges included: what a change of value repaints at either angle.
    QRect needleArea(double angle) const;

    // Texts of the major tick labels, in the widget's locale.
    QStringList scaleLabels() const;

    // The static face (bevels, dial, ticks, labels, caption), painted
    // directly: paintEvent blits it from a pixmap of it.
    void paintFace(QPainter& painter) const;
    // The needle and its cap drawn directly, with no cached cap: a reference
    // drawing, kept so tests can compare the cached path with it.
    void paintNeedle(QPainter& painter) const;

    QSize sizeHint() const override { return {160, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void requestRepaint(const QRect& area);
    void dropFace();
    // The needle drawn along +x from the pivot, before rotation.
    QPolygonF needleShape() const;
    double capRadius() const;
    // The cap's box, its antialiased edge included.
    QRectF capBox() const;
    void paintNeedleBody(QPainter& painter) const;
    void paintCap(QPainter& painter) const;

    GaugeGeometry::ScaleMap scaleMap_;
    double value_ = 0;
    GaugeScale scale_;
    GaugeCaption caption_;
    GaugeNeedle needle_;
    QFont labelFont_, captionFont_;
    QColor color_ = QColor::fromRgba(0xFFF0F8FF);
    QColor borderColor_ = QColor::fromRgba(0xFFD3D3D3);
    double bevelWidth_ = 0.02; // each ring, fraction of D
    // The face and the cap at each device pixel ratio they are painted at:
    // the window's, and a browser viewer's, which must not evict each other.
    QList<InstrumentCache::PlacedPixmap> faces_, caps_;
};
