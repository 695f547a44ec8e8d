/*
 * Packs the changed rectangles of a picture into one image and writes them as a frame message. The
 * constructor clips, sorts and places the rectangles and copies their pixels, so the source
 * picture is not needed afterwards; toFrameMessage only reads the result. rects_ and places_ run
 * in parallel: entry i of one belongs to entry i of the other. simplified is a separate step that
 * limits a region's rectangles, and the constructor does not call it.
 */
#include "FrameAtlas.h"

#include "PngEncoder.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

QRegion FrameAtlas::simplified(const QRegion& region) {
    if (region.rectCount() <= MaxRects) return region;
    // A viewer that falls behind gathers many frames' strokes: each band of
    // rows becomes the box around its strokes.
    constexpr int band = 64;
    QList<QRect> boxes;
    for (const QRect& rect : region) {
        const qsizetype at = rect.top() / band;
        // Bands without a rectangle get a default QRect, which is empty and is left out when the
        // boxes are joined.
        if (boxes.size() <= at) boxes.resize(at + 1);
        boxes[at] |= rect;
    }
    QRegion joined;
    for (const QRect& box : boxes)
        if (!box.isEmpty()) joined += box;
    // The union can cut overlapping boxes into more pieces, hence the second count before settling
    // for the bounding rectangle.
    return joined.rectCount() <= MaxRects ? joined : QRegion(region.boundingRect());
}

FrameAtlas::FrameAtlas(const QImage& picture, const QRegion& region) {
    for (const QRect& rect : region) {
        const QRect inside = rect & picture.rect();
        if (!inside.isEmpty()) rects_.append(inside);
    }
    // Leaves image_ null, which toFrameMessage avoids encoding by testing rects_ first.
    if (rects_.isEmpty()) return;
    // Shelves, tallest rectangles first, about as wide as the atlas is tall.
    std::stable_sort(rects_.begin(), rects_.end(),
                     [](const QRect& a, const QRect& b) { return a.height() > b.height(); });
    qint64 area = 0;
    int widest = 0;
    for (const QRect& rect : rects_) {
        area += qint64(rect.width()) * rect.height();
        widest = std::max(widest, rect.width());
    }
    // Rectangles of 12x20, 12x20 and 10x6 cover 540 pixels, so the width is 24: the first two fill
    // a shelf, the third starts the next at (0,20), and the image is 24x26.
    const int width = std::max(widest, int(std::ceil(std::sqrt(double(area)))));
    int x = 0, y = 0, shelf = 0;
    for (const QRect& rect : rects_) {
        if (x + rect.width() > width) y += shelf, x = 0, shelf = 0;
        // Appended after the sort, in its order; sorting rects_ later would break the pairing.
        places_.append(QPoint(x, y));
        x += rect.width();
        shelf = std::max(shelf, rect.height());
    }
    Q_ASSERT(picture.format() == QImage::Format_RGB32);
    image_ = QImage(width, y + shelf, QImage::Format_RGB32);
    image_.fill(Qt::black); // the gaps too: no stale memory goes out
    for (qsizetype i = 0; i < rects_.size(); ++i) {
        const QRect& rect = rects_[i];
        const QPoint& place = places_[i];
        for (int row = 0; row < rect.height(); ++row)
            std::memcpy(image_.scanLine(place.y() + row) + place.x() * sizeof(QRgb),
                        picture.constScanLine(rect.top() + row) + rect.left() * sizeof(QRgb),
                        sizeof(QRgb) * std::size_t(rect.width()));
    }
}

QByteArray FrameAtlas::toFrameMessage(const QSize& pictureSize) const {
    const auto append = [](QByteArray& message, quint32 number) {
        char bytes[4];
        qToBigEndian<quint32>(number, bytes);
        message.append(bytes, 4);
    };
    // Encoded first, so its size is known for the reservation and a single allocation can hold the
    // message.
    const QByteArray png = rects_.isEmpty() ? QByteArray() : encodePng(image_);
    QByteArray message;
    message.reserve(16 + 24 * rects_.size() + png.size());
    append(message, quint32(pictureSize.width()));
    append(message, quint32(pictureSize.height()));
    append(message, quint32(rects_.size()));
    for (qsizetype i = 0; i < rects_.size(); ++i) {
        const QRect& rect = rects_[i];
        for (int number : {rect.x(), rect.y(), rect.width(), rect.height(), places_[i].x(), places_[i].y()})
            append(message, quint32(number));
    }
    append(message, quint32(png.size()));
    message += png;
    return message;
}
