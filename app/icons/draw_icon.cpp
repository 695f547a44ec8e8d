// Draws the program's icon at every size the desktop asks for:
//   g++ -std=c++20 -fPIC draw_icon.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw_icon
//   QT_QPA_PLATFORM=offscreen ./draw_icon
// A dark dial with a light rim, scale marks on a 270-degree arc, a red zone at
// its end and an orange-red needle; small sizes drop the finer marks so the
// needle stays readable at 16 px.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

static QImage Draw(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QPointF c(s / 2, s / 2);
    const qreal rim = qMax<qreal>(1.0, s * 0.06);
    const qreal r = s / 2 - 0.5;

    QRadialGradient bezel(c, r);
    bezel.setColorAt(0.0, QColor(0x9a, 0xa2, 0xab));
    bezel.setColorAt(1.0, QColor(0x4a, 0x50, 0x58));
    p.setPen(Qt::NoPen);
    p.setBrush(bezel);
    p.drawEllipse(c, r, r);

    const qreal face = r - rim;
    QRadialGradient dial(c - QPointF(face * 0.3, face * 0.3), face * 1.3);
    dial.setColorAt(0.0, QColor(0x3a, 0x3f, 0x46));
    dial.setColorAt(1.0, QColor(0x10, 0x12, 0x15));
    p.setBrush(dial);
    p.drawEllipse(c, face, face);

    // Scale: from 225 degrees (lower left) clockwise to -45 (lower right).
    auto at = [&](qreal fraction, qreal radius) {
        const qreal a = qDegreesToRadians(225.0 - 270.0 * fraction);
        return c + QPointF(qCos(a) * radius, -qSin(a) * radius);
    };
    const int major = size >= 32 ? 8 : 4;
    const int minor = size >= 64 ? 4 : 1;
    for (int i = 0; i <= major * minor; ++i) {
        const qreal f = qreal(i) / (major * minor);
        const bool isMajor = i % minor == 0;
        const bool red = f > 0.8;
        QPen pen(red ? QColor(0xe0, 0x30, 0x20) : QColor(0xe8, 0xe8, 0xe8));
        pen.setWidthF(qMax<qreal>(1.0, s * (isMajor ? 0.035 : 0.015)));
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        const qreal outer = face * 0.92;
        const qreal inner = face * (isMajor ? (size >= 32 ? 0.72 : 0.66) : 0.82);
        p.drawLine(at(f, inner), at(f, outer));
    }

    // Needle at about two thirds of the scale.
    const qreal angle = 225.0 - 270.0 * 0.68;
    p.save();
    p.translate(c);
    p.rotate(-angle);
    QPainterPath needle;
    const qreal w = qMax<qreal>(1.2, s * 0.05);
    needle.moveTo(-face * 0.18, -w);
    needle.lineTo(face * 0.86, -w * 0.25);
    needle.lineTo(face * 0.86, w * 0.25);
    needle.lineTo(-face * 0.18, w);
    needle.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0x45, 0x00));
    p.drawPath(needle);
    p.restore();

    const qreal cap = qMax<qreal>(1.5, s * 0.09);
    QRadialGradient capShade(c - QPointF(cap * 0.3, cap * 0.3), cap * 1.4);
    capShade.setColorAt(0.0, QColor(0x70, 0x76, 0x7e));
    capShade.setColorAt(1.0, QColor(0x20, 0x22, 0x26));
    p.setBrush(capShade);
    p.drawEllipse(c, cap, cap);
    return image;
}

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    for (int size : {16, 32, 48, 64, 128, 256})
        if (!Draw(size).save(QStringLiteral("tachyboard-%1.png").arg(size))) return 1;
    return 0;
}
