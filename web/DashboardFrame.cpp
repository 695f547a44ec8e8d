#include "DashboardFrame.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QWidget>
#include <QtEndian>

#include <cmath>

namespace DashboardFrame {

double clampScale(double scale) {
    if (!(scale >= minScale)) return minScale; // NaN too
    return scale > maxScale ? maxScale : scale;
}

QSize deviceSize(double scale) {
    return {int(std::lround(logicalSize.width() * scale)), int(std::lround(logicalSize.height() * scale))};
}

QRect deviceRect(const QRect& area, double scale) {
    const QRect picture(QPoint(0, 0), deviceSize(scale));
    if (area.isEmpty()) return {};
    const int left = int(std::floor(area.left() * scale));
    const int top = int(std::floor(area.top() * scale));
    const int right = int(std::ceil((area.right() + 1) * scale));
    const int bottom = int(std::ceil((area.bottom() + 1) * scale));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & picture;
}

QImage render(QWidget* dashboard, const QRect& rect, double scale) {
    QImage image(rect.size(), QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::black);
    QPainter painter(&image);
    // Whole device pixels: the instruments align their cached parts to the
    // device pixel grid, which an offset by a fraction would break.
    painter.translate(-rect.left() / scale, -rect.top() / scale);
    const QRectF logical(rect.left() / scale, rect.top() / scale, rect.width() / scale, rect.height() / scale);
    const QRect source = logical.toAlignedRect() & QRect(QPoint(0, 0), logicalSize);
    dashboard->render(&painter, QPoint(0, 0), QRegion(source), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

QByteArray encodeMessage(const QSize& pictureSize, const QPoint& position, const QImage& part) {
    QByteArray message(16, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(pictureSize.width()), message.data());
    qToBigEndian<quint32>(quint32(pictureSize.height()), message.data() + 4);
    qToBigEndian<quint32>(quint32(position.x()), message.data() + 8);
    qToBigEndian<quint32>(quint32(position.y()), message.data() + 12);
    QBuffer buffer(&message);
    buffer.open(QIODevice::WriteOnly | QIODevice::Append);
    QImageWriter writer(&buffer, "png");
    // Qt maps quality 80..89 to zlib level 1: the pictures are flat synthetic
    // ones, where the fastest level already packs well.
    writer.setQuality(85);
    QImage image = part;
    image.setDevicePixelRatio(1.0); // no physical-size chunk from the ratio
    writer.write(image);
    return message;
}

} // namespace DashboardFrame
