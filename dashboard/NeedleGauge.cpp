/*
 * Draws a round dial gauge in three layers: the face, the needle turned to the current value, and
 * the cap over its pivot. Face and cap are kept as pixmaps, while the needle is drawn afresh in
 * each paint event. Setters that alter the scale, caption or fonts drop both pixmaps and repaint
 * the whole widget; a new value leaves them alone and repaints around the old and new needle.
 * Lengths follow from the dial diameter D and inner radius R, so a resize drops the pixmaps too.
 */
#include "NeedleGauge.h"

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
// What of polygon lies between the horizontal lines top and bottom.
QPolygonF rowsOf(const QPolygonF& polygon, double top, double bottom) {
    // Walks the edges a to b, the last one closing back to the first corner, and adds a point
    // where an edge crosses y. A corner exactly on the line counts as inside for either side. The
    // division cannot be by zero: one end is inside and the other is not, so their heights differ.
    const auto cut = [](const QPolygonF& in, double y, bool keepBelow) {
        QPolygonF out;
        for (qsizetype i = 0; i < in.size(); ++i) {
            const QPointF a = in[i], b = in[(i + 1) % in.size()];
            const bool aIn = keepBelow ? a.y() >= y : a.y() <= y;
            const bool bIn = keepBelow ? b.y() >= y : b.y() <= y;
            if (aIn) out << a;
            if (aIn != bIn) out << QPointF(a.x() + (y - a.y()) / (b.y() - a.y()) * (b.x() - a.x()), y);
        }
        return out;
    };
    return cut(cut(polygon, top, true), bottom, false);
}

// Qt's y axis points down, so angles grow clockwise from the right: 90 degrees is straight below
// the centre.
QPointF polar(const QPointF& centre, double radius, double degrees) {
    const double rad = degrees * M_PI / 180.0;
    return centre + QPointF(radius * std::cos(rad), radius * std::sin(rad));
}
} // namespace

NeedleGauge::NeedleGauge(QWidget* parent) : QWidget(parent) {
    labelFont_ = QFont(InstrumentFonts::ArialBlack);
    labelFont_.setBold(true);
    captionFont_ = labelFont_;
    resize(sizeHint());
}

void NeedleGauge::requestRepaint(const QRect& area) { FrameClock::of(this).request(this, area); }

// Needed after a change to anything paintFace reads. Moving the needle must not come through here,
// or each new value would cost a full redraw of the face.
void NeedleGauge::dropFace() {
    faces_.clear();
    caps_.clear();
    requestRepaint(rect());
}

void NeedleGauge::setRange(double min, double max) {
    if (min == scaleMap_.minimum && max == scaleMap_.maximum) return;
    GaugeGeometry::ScaleMap map = scaleMap_;
    map.minimum = min;
    map.maximum = max;
    setScaleMap(map);
}

void NeedleGauge::setScaleMap(const GaugeGeometry::ScaleMap& map) {
    scaleMap_ = map;
    // Limited against the new map, so the map is assigned first: a value of 80 becomes 50 when the
    // range shrinks to 0..50.
    value_ = GaugeGeometry::limitValue(value_, scaleMap_.minimum, scaleMap_.maximum);
    dropFace();
}

void NeedleGauge::setValue(double value) {
    const double limited = GaugeGeometry::limitValue(value, scaleMap_.minimum, scaleMap_.maximum);
    if (limited == value_) return;
    // Taken while value_ still holds the old value; after the assignment the old needle's place
    // could no longer be worked out.
    const double before = needleAngle();
    value_ = limited;
    // Only the needle moves: repaint where it was and where it is, not the dial.
    const double after = needleAngle();
    if (std::isfinite(before) && std::isfinite(after)) {
        requestRepaint(needleArea(before) | needleArea(after));
    } else {
        requestRepaint(rect());
    }
}

void NeedleGauge::setCaption(const GaugeCaption& caption) {
    caption_ = caption;
    dropFace();
}

void NeedleGauge::setLabelFont(const QFont& font) {
    labelFont_ = font;
    dropFace();
}

void NeedleGauge::setCaptionFont(const QFont& font) {
    captionFont_ = font;
    dropFace();
}

// The pixel taken off leaves half a pixel on either side for the antialiased rim: at 160 by 160, D
// is 159 and the dial runs from 0.5 to 159.5.
double NeedleGauge::dialDiameter() const { return std::min(width(), height()) - 1; }

// Two bevel rings come off the outer radius: at D = 159 that is 79.5 - 2 * 0.02 * 159 = 73.14.
double NeedleGauge::innerRadius() const {
    const double d = dialDiameter();
    return d / 2 - 2 * bevelWidth_ * d;
}

QPointF NeedleGauge::dialCenter() const { return {width() / 2.0, height() / 2.0}; }

double NeedleGauge::needleAngle() const { return GaugeGeometry::needleAngle(value_, scaleMap_); }

QStringList NeedleGauge::scaleLabels() const {
    const int decimals = GaugeGeometry::labelDecimals(scaleMap_.minimum, scaleMap_.maximum, scale_.precision.numberDigits,
                                                      scale_.precision.fixedPrecision);
    const std::string point = locale().decimalPoint().toStdString();
    QStringList labels;
    for (const auto& t : GaugeGeometry::majorTicks(scaleMap_))
        labels << QString::fromStdString(GaugeGeometry::labelText(t.value, decimals, point));
    return labels;
}

// No repaint is requested here, as Qt follows a resize of a visible widget with a paint event of
// its own.
void NeedleGauge::resizeEvent(QResizeEvent*) {
    faces_.clear();
    caps_.clear();
}

void NeedleGauge::changeEvent(QEvent* event) {
    // Labels carry the locale's decimal separator.
    if (event->type() == QEvent::LocaleChange) dropFace();
    QWidget::changeEvent(event);
}

void NeedleGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const qreal dpr = InstrumentCache::deviceRatio(painter);
    const auto face = InstrumentCache::devicePlace(painter, QPointF(0, 0));
    InstrumentCache::drawUnscaled(painter, face.corner,
                                  InstrumentCache::pixmapAt(faces_, size(), dpr, face.shift,
                                                            [this](QPainter& p) { paintFace(p); }));
    paintNeedleBody(painter);
    // The cap never turns: kept with its antialiased edge as alpha, which
    // blends over the needle and the face as painting it there does.
    const QRectF box = capBox();
    const auto cap = InstrumentCache::devicePlace(painter, box.topLeft());
    InstrumentCache::drawUnscaled(painter, cap.corner,
                                  InstrumentCache::pixmapAt(caps_, box.size(), dpr, cap.shift, [this, &box](QPainter& p) {
                                      // paintCap works in widget coordinates; this brings the cap
                                      // to the origin of its small pixmap.
                                      p.translate(-box.topLeft());
                                      paintCap(p);
                                  }));
}

void NeedleGauge::paintFace(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QPointF c = dialCenter();
    const double d = dialDiameter();
    const double outer = d / 2;
    const double bevel = bevelWidth_ * d;
    const double r = innerRadius();

    // Raised outer ring lit from the top left, sunken inner ring the other way.
    auto ring = [&](double radius, bool raised) {
        QLinearGradient g(c - QPointF(radius, radius), c + QPointF(radius, radius));
        const QColor light = borderColor_.lighter(135), dark = borderColor_.darker(175);
        g.setColorAt(0, raised ? light : dark);
        g.setColorAt(1, raised ? dark : light);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(c, radius, radius);
    };
    // Each ring is a filled disc whose middle the next smaller disc covers, leaving a band one
    // bevel wide, so the order must run from the outside in.
    ring(outer, true);
    ring(outer - bevel, false);
    p.setBrush(color_);
    p.drawEllipse(c, r, r);

    const double scaleR = scale_.position * r;
    const auto& major = scale_.majorTicks;
    const auto& minor = scale_.minorTicks;
    const auto majors = GaugeGeometry::majorTicks(scaleMap_);
    const auto minors = GaugeGeometry::minorTicks(scaleMap_);
    auto ticks = [&](const std::vector<GaugeGeometry::Tick>& list, double length, double thickness,
                     const QColor& colour) {
        // Flat caps end a tick exactly at its length; square or round ones would add half the
        // thickness at either end. At R = 73.14 a thickness of 0.02 gives 2.9 pixels.
        p.setPen(QPen(colour, thickness * 2 * r, Qt::SolidLine, Qt::FlatCap));
        for (const auto& t : list)
            p.drawLine(polar(c, scaleR, t.angle), polar(c, scaleR - length * 2 * r, t.angle));
    };
    ticks(minors, minor.length, minor.thickness, minor.color);
    ticks(majors, major.length, major.thickness, major.color);

    // Text grows with the dial: at R = 73.14 a size of 0.09 is 6.58 points, which atPoints turns
    // into 8.78 and rounds to 9 pixels.
    p.setFont(InstrumentFonts::atPoints(labelFont_, major.labels.size * r));
    p.setPen(major.labels.color);
    const double labelR = major.labels.position * scaleR;
    const QStringList labels = scaleLabels();
    for (std::size_t i = 0; i < majors.size(); ++i) {
        const QPointF at = polar(c, labelR, majors[i].angle);
        p.drawText(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r), Qt::AlignCenter, labels[int(i)]);
    }

    p.setFont(InstrumentFonts::atPoints(captionFont_, caption_.size * r));
    p.setPen(caption_.color);
    const QPointF at = c + QPointF(caption_.positionX * r, caption_.positionY * r);
    p.drawText(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r), Qt::AlignCenter, caption_.text);
}

QPolygonF NeedleGauge::needleShape() const {
    // The narrow tip ahead, the wide tail behind the pivot.
    const double r = innerRadius();
    const double tip = needle_.tipWidth * r / 2;
    // tailWidth comes on top of tipWidth: with 0.02 and 0.08 the tail is 0.1 R across, or 7.3
    // pixels at R = 73.14, against 1.5 at the tip.
    const double tail = (needle_.tipWidth + needle_.tailWidth) * r / 2;
    return QPolygonF({{-needle_.tailLength * r, -tail}, {needle_.length * r, -tip},
                      {needle_.length * r, tip}, {-needle_.tailLength * r, tail}});
}

double NeedleGauge::capRadius() const { return needle_.capSize * dialDiameter() / 2; }

QRect NeedleGauge::needleArea(double angle) const {
    const QPointF c = dialCenter();
    QTransform turn;
    // Qt applies the later call first, so the shape turns about its pivot at the origin and then
    // moves to the centre. Swapped, the needle would swing around the widget's corner.
    turn.translate(c.x(), c.y());
    turn.rotate(angle);
    const double cap = capRadius();
    const QRectF needle = turn.map(needleShape()).boundingRect() | QRectF(c.x() - cap, c.y() - cap, 2 * cap, 2 * cap);
    // Two pixels beyond the shapes hold every antialiased edge pixel.
    return needle.toAlignedRect().adjusted(-2, -2, 2, 2) & rect();
}

QRectF NeedleGauge::capBox() const {
    const double cap = capRadius() + 1;
    return {dialCenter() - QPointF(cap, cap), QSizeF(2 * cap, 2 * cap)};
}

void NeedleGauge::paintNeedle(QPainter& p) const {
    paintNeedleBody(p);
    paintCap(p);
}

void NeedleGauge::paintNeedleBody(QPainter& p) const {
    QTransform turn;
    turn.translate(dialCenter().x(), dialCenter().y());
    turn.rotate(needleAngle());
    // The turn applies first, then the painter's mapping to the device. This must happen before
    // useDevicePixels, since the corners are drawn as device pixels from there on.
    const QPolygonF shape = (turn * p.deviceTransform()).map(needleShape());
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(needle_.color);
    // In device pixels, cut along pixel rows into bands: Qt's antialiasing
    // rasterizer works in a small pool of memory and re-walks a long slanted
    // needle many times over; bands a few rows high fit it, about three
    // times faster at a phone's scale. No pixel straddles two bands.
    InstrumentCache::useDevicePixels(p);
    constexpr int bandRows = 24;
    const QRectF bounds = shape.boundingRect();
    // Starting on a whole row keeps the band edges on pixel borders: a needle from 10.3 to 70 gets
    // bands starting at 10, 34 and 58.
    for (double top = std::floor(bounds.top()); top < bounds.bottom(); top += bandRows) {
        const QPolygonF band = rowsOf(shape, top, top + bandRows);
        if (band.size() >= 3) p.drawPolygon(band);
    }
    p.restore();
}

void NeedleGauge::paintCap(QPainter& p) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(needle_.capColor);
    const double cap = capRadius();
    p.drawEllipse(dialCenter(), cap, cap);
    p.restore();
}
