#include "DashboardFrame.h"

#include "PngEncoder.h"

#include <QPainter>
#include <QRegularExpression>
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

std::optional<double> requestedScale(QStringView message) {
    static const QRegularExpression request(QStringLiteral("^next ([0-9]{1,3}(\\.[0-9]{1,9})?)$"));
    const auto match = request.match(message.toString());
    if (!match.hasMatch()) return std::nullopt;
    return clampScale(match.capturedView(1).toDouble());
}

QImage render(QWidget* dashboard, const QRect& rect, double scale) {
    // Painted into the whole picture, as on screen, so every part lies on
    // the same device pixel grid; only the rows of the part are touched.
    QImage picture(deviceSize(scale), QImage::Format_RGB32);
    picture.setDevicePixelRatio(scale);
    const QRectF logical(rect.left() / scale, rect.top() / scale, rect.width() / scale, rect.height() / scale);
    const QRect source = logical.toAlignedRect() & QRect(QPoint(0, 0), logicalSize);
    {
        QPainter painter(&picture);
        painter.fillRect(source, Qt::black);
    }
    dashboard->render(&picture, source.topLeft(), QRegion(source), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    QImage part = picture.copy(rect);
    part.setDevicePixelRatio(1.0);
    return part;
}

QByteArray encodeMessage(const QSize& pictureSize, const QPoint& position, const QImage& part) {
    QByteArray message(16, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(pictureSize.width()), message.data());
    qToBigEndian<quint32>(quint32(pictureSize.height()), message.data() + 4);
    qToBigEndian<quint32>(quint32(position.x()), message.data() + 8);
    qToBigEndian<quint32>(quint32(position.y()), message.data() + 12);
    message += encodePng(part);
    return message;
}

} // namespace DashboardFrame
