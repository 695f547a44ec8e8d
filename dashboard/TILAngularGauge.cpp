/*
 * Draws a round needle gauge in layers. The dial with its rings, ticks, labels and caption is
 * painted once into the pixmap Face_ and reused; the needle is painted anew over it each time, and
 * its cap comes from a second pixmap. Changes to the dial go through DropFace, which discards both
 * pixmaps so that the next paint rebuilds them, while SetValue keeps them. Lengths derive from
 * DialDiameter and InnerRadius, so the drawing scales with the widget. With
 * InstrumentCache::Enabled off, all of it is painted directly.
 */
#include "TILAngularGauge.h"

#include <QEvent>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QTransform>
#include <cmath>

#include "FrameClock.h"
#include "GaugeGeometry.h"
#include "InstrumentCache.h"
#include "InstrumentFonts.h"

namespace {
// Screen y grows downwards, so growing angles turn clockwise from the right: 90 degrees lies
// straight below the centre, 135 at the lower left.
QPointF Polar(const QPointF& centre, double radius, double degrees) {
    const double rad = degrees * M_PI / 180.0;
    return centre + QPointF(radius * std::cos(rad), radius * std::sin(rad));
}
} // namespace

TILAngularGauge::TILAngularGauge(QWidget* parent) : QWidget(parent) {
    InstrumentFonts::Install();
    LabelFont_ = QFont(InstrumentFonts::ArialBlack);
    LabelFont_.setBold(true);
    CaptionFont_ = LabelFont_;
    resize(sizeHint());
}

void TILAngularGauge::RequestRepaint() { RequestRepaint(rect()); }

void TILAngularGauge::RequestRepaint(const QRect& area) { TFrameClock::Of(this).Request(this, area); }

// Anything that changes what PaintFace draws must end here, or the old dial stays on screen. A
// null pixmap is the sign for paintEvent and PaintNeedle to draw it again.
void TILAngularGauge::DropFace() {
    Face_ = QPixmap();
    Cap_ = QPixmap();
    RequestRepaint();
}

void TILAngularGauge::SetRange(double min, double max) {
    if (min == Min_ && max == Max_) return;
    Min_ = min;
    Max_ = max;
    // The stored value may lie outside the new range, so it is limited again. Ticks and labels
    // depend on the range too, hence the new face.
    Value_ = GaugeGeometry::LimitValue(Value_, Min_, Max_);
    DropFace();
}

void TILAngularGauge::SetValue(double value) {
    const double limited = GaugeGeometry::LimitValue(value, Min_, Max_);
    if (limited == Value_) return;
    // Taken before Value_ changes, because NeedleAngle reads the stored value.
    const double before = NeedleAngle();
    Value_ = limited;
    // Only the needle moves: repaint where it was and where it is, not the dial.
    const double after = NeedleAngle();
    // An angle that is not finite gives no usable box, so the whole widget is repainted instead.
    if (std::isfinite(before) && std::isfinite(after)) {
        RequestRepaint(NeedleArea(before) | NeedleArea(after));
    } else {
        RequestRepaint();
    }
}

void TILAngularGauge::SetScale(const TILGaugeScale& scale) {
    Scale_ = scale;
    DropFace();
}

void TILAngularGauge::SetCaption(const TILGaugeCaption& caption) {
    Caption_ = caption;
    DropFace();
}

void TILAngularGauge::SetLabelFont(const QFont& font) {
    LabelFont_ = font;
    DropFace();
}

void TILAngularGauge::SetCaptionFont(const QFont& font) {
    CaptionFont_ = font;
    DropFace();
}

// One pixel less than the smaller side leaves half a pixel at either end for the antialiased rim:
// a 160 x 160 widget has a dial of 159, from 0.5 to 159.5.
double TILAngularGauge::DialDiameter() const { return std::min(width(), height()) - 1; }

double TILAngularGauge::InnerRadius() const {
    const double d = DialDiameter();
    // Two rings, each BevelWidth_ * D wide, lie outside R: with D = 159 that is 79.5 - 6.36 =
    // 73.14.
    return d / 2 - 2 * BevelWidth_ * d;
}

QPointF TILAngularGauge::DialCenter() const { return {width() / 2.0, height() / 2.0}; }

double TILAngularGauge::NeedleAngle() const {
    return GaugeGeometry::NeedleAngle(Value_, Min_, Max_, Scale_.MinAngle, Scale_.MaxAngle);
}

QStringList TILAngularGauge::ScaleLabels() const {
    const int decimals = GaugeGeometry::LabelDecimals(Min_, Max_, Scale_.Precision.NumberDigits,
                                                      Scale_.Precision.FixedPrecision);
    const std::string point = locale().decimalPoint().toStdString();
    QStringList labels;
    // PaintFace pairs these labels with its own major ticks by index, so both calls must pass the
    // same arguments.
    for (const auto& t : GaugeGeometry::MajorTicks(Min_, Max_, Scale_.MinAngle, Scale_.MaxAngle,
                                                   Scale_.MajorTicks.Count, Scale_.MinorTicks.Count))
        labels << QString::fromStdString(GaugeGeometry::LabelText(t.Value, decimals, point));
    return labels;
}

void TILAngularGauge::resizeEvent(QResizeEvent*) {
    // Both pixmaps depend on the widget's size. No repaint is requested, since Qt paints a widget
    // after resizing it.
    Face_ = QPixmap();
    Cap_ = QPixmap();
}

void TILAngularGauge::changeEvent(QEvent* event) {
    // Labels carry the locale's decimal separator.
    if (event->type() == QEvent::LocaleChange) DropFace();
    QWidget::changeEvent(event);
}

void TILAngularGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (InstrumentCache::Enabled) {
        const qreal dpr = InstrumentCache::DeviceRatio(painter);
        // One face is kept, for one device pixel ratio; painting at another ratio replaces it.
        if (Face_.isNull() || Face_.devicePixelRatio() != dpr) {
            Face_ = InstrumentCache::Pixmap(size(), dpr);
            QPainter facePainter(&Face_);
            PaintFace(facePainter);
        }
        painter.drawPixmap(0, 0, Face_);
    } else {
        PaintFace(painter);
    }
    PaintNeedle(painter);
}

void TILAngularGauge::PaintFace(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QPointF c = DialCenter();
    const double d = DialDiameter();
    const double outer = d / 2;
    const double bevel = BevelWidth_ * d;
    const double r = InnerRadius();

    // Raised outer ring lit from the top left, sunken inner ring the other way.
    auto ring = [&](double radius, bool raised) {
        QLinearGradient g(c - QPointF(radius, radius), c + QPointF(radius, radius));
        const QColor light = BorderColor_.lighter(135), dark = BorderColor_.darker(175);
        g.setColorAt(0, raised ? light : dark);
        g.setColorAt(1, raised ? dark : light);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(c, radius, radius);
    };
    // Full discs are stacked from the largest down, and each leaves only a rim of the one below
    // visible. At D = 159 the radii are 79.5, 76.32 and 73.14.
    ring(outer, true);
    ring(outer - bevel, false);
    p.setBrush(Color_);
    p.drawEllipse(c, r, r);

    // Ticks start on this radius and run inwards; with R = 73.14 it is 65.83, and a major tick is
    // 0.05 * 2R = 7.31 long.
    const double scaleR = Scale_.Position * r;
    const auto& major = Scale_.MajorTicks;
    const auto& minor = Scale_.MinorTicks;
    const auto majors = GaugeGeometry::MajorTicks(Min_, Max_, Scale_.MinAngle, Scale_.MaxAngle, major.Count,
                                                  minor.Count);
    const auto minors = GaugeGeometry::MinorTicks(Min_, Max_, Scale_.MinAngle, Scale_.MaxAngle, major.Count,
                                                  minor.Count);
    auto ticks = [&](const std::vector<GaugeGeometry::Tick>& list, double length, double thickness,
                     const QColor& colour) {
        // The flat cap ends each line exactly at its end points; a square or round one would reach
        // past the scale radius.
        p.setPen(QPen(colour, thickness * 2 * r, Qt::SolidLine, Qt::FlatCap));
        for (const auto& t : list)
            p.drawLine(Polar(c, scaleR, t.Angle), Polar(c, scaleR - length * 2 * r, t.Angle));
    };
    // Minor ticks go first, so a major tick covers a minor one where they meet.
    ticks(minors, minor.Length, minor.Thickness, minor.Color);
    ticks(majors, major.Length, major.Thickness, major.Color);

    p.setFont(InstrumentFonts::AtPoints(LabelFont_, major.Labels.Size * r));
    p.setPen(major.Labels.Color);
    const double labelR = major.Labels.Position * scaleR;
    const QStringList labels = ScaleLabels();
    // The box around each point only serves to centre the text there, whatever the label's length.
    for (std::size_t i = 0; i < majors.size(); ++i) {
        const QPointF at = Polar(c, labelR, majors[i].Angle);
        p.drawText(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r), Qt::AlignCenter, labels[int(i)]);
    }

    p.setFont(InstrumentFonts::AtPoints(CaptionFont_, Caption_.Size * r));
    p.setPen(Caption_.Color);
    const QPointF at = c + QPointF(Caption_.PositionX * r, Caption_.PositionY * r);
    p.drawText(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r), Qt::AlignCenter, Caption_.Text);
}

QPolygonF TILAngularGauge::NeedleShape() const {
    // The narrow tip ahead, the wide tail behind the pivot.
    const double r = InnerRadius();
    const double tip = Hand_.TipWidth * r / 2;
    // TailWidth comes on top of TipWidth, and both are halved because the shape is symmetric about
    // the x axis. With R = 73.14 the half widths are 0.73 at the tip and 3.66 at the tail.
    const double tail = (Hand_.TipWidth + Hand_.TailWidth) * r / 2;
    return QPolygonF({{-Hand_.TailLength * r, -tail}, {Hand_.Length * r, -tip},
                      {Hand_.Length * r, tip}, {-Hand_.TailLength * r, tail}});
}

double TILAngularGauge::CapRadius() const { return Hand_.CenterTopSize * DialDiameter() / 2; }

QRect TILAngularGauge::NeedleArea(double angle) const {
    const QPointF c = DialCenter();
    // Turns the shape about the pivot first and then moves it to the centre, the same transform as
    // in PaintNeedle; if the two differ, parts of the old needle stay on screen.
    QTransform turn;
    turn.translate(c.x(), c.y());
    turn.rotate(angle);
    const double cap = CapRadius();
    const QRectF needle = turn.map(NeedleShape()).boundingRect() | QRectF(c.x() - cap, c.y() - cap, 2 * cap, 2 * cap);
    // Two pixels beyond the shapes hold every antialiased edge pixel.
    return needle.toAlignedRect().adjusted(-2, -2, 2, 2) & rect();
}

void TILAngularGauge::PaintNeedle(QPainter& p) {
    const QPointF c = DialCenter();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(c);
    p.rotate(NeedleAngle());
    p.setPen(Qt::NoPen);
    p.setBrush(Hand_.Color);
    p.drawPolygon(NeedleShape());
    // Drops the rotation and the shifted origin, as the cap below is placed in widget coordinates.
    p.restore();

    // The cap does not turn with the needle: drawn once, then blitted.
    const double cap = CapRadius();
    auto drawCap = [&](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Hand_.CenterTopColor);
        painter.drawEllipse(c, cap, cap);
    };
    if (!InstrumentCache::Enabled) {
        p.save();
        drawCap(p);
        p.restore();
        return;
    }
    const qreal dpr = InstrumentCache::DeviceRatio(p);
    // The cap's place and size follow from the widget's size, so resizeEvent clears this pixmap
    // along with the face.
    if (Cap_.isNull() || Cap_.devicePixelRatio() != dpr) {
        // A box of whole device pixels, so the blit keeps the cap's subpixel
        // position at any ratio, fractional ones included.
        const QPoint from(int(std::floor((c.x() - cap) * dpr)) - 1, int(std::floor((c.y() - cap) * dpr)) - 1);
        // One spare device pixel on each side takes the soft edge. At ratio 1, centre 80 and cap
        // radius 9.78, the box runs from 69 to 91.
        const QPoint to(int(std::ceil((c.x() + cap) * dpr)) + 1, int(std::ceil((c.y() + cap) * dpr)) + 1);
        // Back in logical pixels the corner can be fractional: device pixel 86 at ratio 1.25 is
        // 68.8.
        CapCorner_ = QPointF(from) / dpr;
        Cap_ = InstrumentCache::Pixmap(QSizeF(to.x() - from.x(), to.y() - from.y()) / dpr, dpr);
        QPainter capPainter(&Cap_);
        // Lets drawCap use the same widget coordinates in the pixmap as on the widget.
        capPainter.translate(-CapCorner_);
        drawCap(capPainter);
    }
    p.drawPixmap(CapCorner_, Cap_);
}
