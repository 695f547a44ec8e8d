#include "DashboardFrame.h"

#include "PngEncoder.h"

#include <QPainter>
#include <QRegularExpression>
#include <QWidget>
#include <QtEndian>

#include <cmath>
#include <limits>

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
    static const QRegularExpression request(QStringLiteral("^next ([0-9]{1,3}(\\.[0-9]{1,9})?)\\z"));
    const auto match = request.match(message.toString());
    if (!match.hasMatch()) return std::nullopt;
    return clampScale(match.capturedView(1).toDouble());
}

QList<QRect> partsOf(const QRegion& changed, double scale) {
    QList<QRect> parts;
    for (const QRect& area : changed) {
        const QRect part = deviceRect(area, scale);
        if (!part.isEmpty()) parts.append(part);
    }
    // Join the pair that wastes least, while that is little or the parts are
    // too many. A part's own cost (PNG headers, zlib's start, a decode in the
    // browser) is about that of encoding this many pixels:
    constexpr qint64 joinedForFree = 4096;
    const auto area = [](const QRect& r) { return qint64(r.width()) * r.height(); };
    while (parts.size() > 1) {
        qint64 bestWaste = std::numeric_limits<qint64>::max();
        qsizetype bestA = 0, bestB = 1;
        for (qsizetype a = 0; a < parts.size(); ++a)
            for (qsizetype b = a + 1; b < parts.size(); ++b) {
                const qint64 waste = area(parts[a] | parts[b]) - area(parts[a]) - area(parts[b]) + area(parts[a] & parts[b]);
                if (waste < bestWaste) bestWaste = waste, bestA = a, bestB = b;
            }
        if (bestWaste > joinedForFree && parts.size() <= maxParts) break;
        parts[bestA] |= parts[bestB];
        parts.removeAt(bestB);
    }
    return parts;
}

QList<QImage> render(QWidget* dashboard, const QList<QRect>& parts, double scale) {
    // Painted into the whole picture, as on screen, so every part lies on
    // the same device pixel grid; only the rows of the parts are touched.
    QImage picture(deviceSize(scale), QImage::Format_RGB32);
    picture.setDevicePixelRatio(scale);
    QRegion source;
    for (const QRect& part : parts) {
        const QRectF logical(part.left() / scale, part.top() / scale, part.width() / scale, part.height() / scale);
        source += logical.toAlignedRect() & QRect(QPoint(0, 0), logicalSize);
    }
    {
        QPainter painter(&picture);
        for (const QRect& rect : source) painter.fillRect(rect, Qt::black);
    }
    // Qt places the region's bounding rectangle at the offset given.
    dashboard->render(&picture, source.boundingRect().topLeft(), source,
                      QWidget::DrawWindowBackground | QWidget::DrawChildren);
    QList<QImage> images;
    for (const QRect& part : parts) {
        images.append(picture.copy(part));
        images.back().setDevicePixelRatio(1.0);
    }
    return images;
}

QByteArray encodeMessage(const QSize& pictureSize, const QList<QRect>& parts, const QList<QImage>& images) {
    const auto append = [](QByteArray& message, quint32 number) {
        char bytes[4];
        qToBigEndian<quint32>(number, bytes);
        message.append(bytes, 4);
    };
    QByteArray message;
    append(message, quint32(pictureSize.width()));
    append(message, quint32(pictureSize.height()));
    append(message, quint32(parts.size()));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray png = encodePng(images.at(i));
        append(message, quint32(parts[i].x()));
        append(message, quint32(parts[i].y()));
        append(message, quint32(png.size()));
        message += png;
    }
    return message;
}

} // namespace DashboardFrame
