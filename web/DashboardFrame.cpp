/*
 * Keeps a picture of the dashboard at a viewer's scale and packs what changed into messages. A
 * request's scale is put on a grid by readViewerRequest and sizes a Picture, whose update draws
 * the repainted area into a scratch image, compares it with the kept one and returns the device
 * pixels that differ. simplified limits the number of rectangles in such a region, cut copies them
 * into one atlas, and encodeMessage writes their positions and the atlas as PNG. Areas given to
 * update are in dashboard pixels; the regions after it are in device pixels.
 */
#include "DashboardFrame.h"

#include "PngEncoder.h"

#include <QPainter>
#include <QWidget>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace DashboardFrame {

double clampScale(double scale) {
    // Written as a negated comparison because each comparison with NaN is false.
    if (!(scale >= minScale)) return minScale; // NaN too
    return scale > maxScale ? maxScale : scale;
}

QSize deviceSize(double scale) {
    return {int(std::lround(logicalSize.width() * scale)), int(std::lround(logicalSize.height() * scale))};
}

QRect deviceRect(const QRect& area, double scale) {
    const QRect picture(QPoint(0, 0), deviceSize(scale));
    if (area.isEmpty()) return {};
    // Rounds outward, so a device pixel only partly covered is included. QRect's right and bottom
    // are the last pixels inside, hence the +1 before scaling and the -1 after: columns 3 to 5 at
    // scale 1.5 span 4.5 to 9 and give device columns 4 to 8.
    const int left = int(std::floor(area.left() * scale));
    const int top = int(std::floor(area.top() * scale));
    const int right = int(std::ceil((area.right() + 1) * scale));
    const int bottom = int(std::ceil((area.bottom() + 1) * scale));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & picture;
}

double gridScale(double scale) {
    // Both limits are multiples of the step, so rounding after the clamp cannot leave the range.
    // Sixteenths are exact in binary, so equal grid scales compare equal: 1.3 becomes 21/16 =
    // 1.3125.
    return std::round(clampScale(scale) / scaleStep) * scaleStep;
}

std::optional<ViewerRequest> readViewerRequest(QStringView message) {
    ViewerRequest request;
    QStringView number;
    if (message.startsWith(u"next ")) {
        request.grantsFrame = true;
        number = message.sliced(5);
    } else if (message.startsWith(u"scale ")) {
        number = message.sliced(6);
    } else {
        return std::nullopt;
    }
    // DIGITS[.DIGITS]: up to 3 before the point and 9 after.
    const qsizetype point = number.indexOf(u'.');
    const QStringView whole = point < 0 ? number : number.first(point);
    const QStringView fraction = point < 0 ? QStringView() : number.sliced(point + 1);
    // An empty text fails, which rejects "1." and ".5". Signs, exponents, spaces and a second
    // point fail as well, since only the ASCII digits pass.
    const auto digits = [](QStringView text, qsizetype most) {
        if (text.isEmpty() || text.size() > most) return false;
        for (QChar c : text)
            if (c < u'0' || c > u'9') return false;
        return true;
    };
    if (!digits(whole, 3) || (point >= 0 && !digits(fraction, 9))) return std::nullopt;
    double value = 0;
    for (QChar c : whole) value = value * 10 + (c.unicode() - u'0');
    double unit = 1;
    // unit shrinks before each use: for "1.25" the 2 counts 0.1 and the 5 counts 0.01.
    for (QChar c : fraction) value += (c.unicode() - u'0') * (unit /= 10);
    // Numbers out of range are clamped, not refused: "next 0" asks for scale 1 and "next 999" for
    // scale 6.
    request.scale = gridScale(value);
    return request;
}

Picture::Picture(QWidget* dashboard, double scale)
    : dashboard_(dashboard), scale_(scale), image_(deviceSize(scale), QImage::Format_RGB32) {
    // Must be set before rendering: with it the painter takes coordinates in dashboard pixels and
    // draws them at scale.
    image_.setDevicePixelRatio(scale);
    image_.fill(Qt::black);
    if (dashboard_)
        dashboard_->render(&image_, QPoint(0, 0), QRect(QPoint(0, 0), logicalSize),
                           QWidget::DrawWindowBackground | QWidget::DrawChildren);
    // The two images start out equal, so the first update reports only what has changed since.
    scratch_ = image_.copy();
}

QRegion Picture::update(const QRegion& area) {
    // The pointer becomes null when the widget is destroyed; the picture then stays as last drawn.
    if (!dashboard_) return {};
    // Drawn with a margin, so that every device pixel compared lies wholly
    // inside what was drawn: at a fractional scale a device pixel on the
    // area's edge is partly outside it, and a clipped render leaves it as it
    // was.
    const int margin = int(std::ceil(2.0 / scale_)) + 1;
    const QRect bounds(QPoint(0, 0), logicalSize);
    QRegion source, compared;
    for (const QRect& rect : area) {
        const QRect inside = rect & bounds;
        if (inside.isEmpty()) continue;
        source += inside.adjusted(-margin, -margin, margin, margin) & bounds;
        compared += deviceRect(inside, scale_);
    }
    if (compared.isEmpty()) return {};
    {
        // The inner scope ends the painter before the pixels of scratch_ are read. The black fill
        // gives the same ground as in the constructor, so nothing of the old drawing shows through
        // where the widget paints translucently.
        QPainter painter(&scratch_);
        for (const QRect& rect : source) painter.fillRect(rect, Qt::black);
        // Qt places the region's bounding rectangle at the offset given.
        dashboard_->render(&painter, source.boundingRect().topLeft(), source,
                           QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    QRegion changed;
    // Splits each rectangle at multiples of bandRows: rows 10 to 40 become 10 to 15, 16 to 31 and
    // 32 to 40. The fixed grid keeps tile edges in the same places whatever area was repainted.
    for (const QRect& rect : compared)
        for (int top = rect.top(); top <= rect.bottom(); top = (top / bandRows + 1) * bandRows)
            changed += takeBand(QRect(QPoint(rect.left(), top),
                                      QPoint(rect.right(), std::min(rect.bottom(), (top / bandRows + 1) * bandRows - 1))));
    return changed;
}

QRegion Picture::takeBand(const QRect& band) {
    // In each tile the box around the pixels that differ, copied into the
    // picture; the boxes of neighbouring tiles joined. A diagonal stroke
    // becomes a few rectangles along it, and two strokes apart (a needle's
    // old and new place) stay apart.
    const qsizetype stride = image_.bytesPerLine() / qsizetype(sizeof(QRgb));
    auto* kept = reinterpret_cast<QRgb*>(image_.bits());
    const auto* drawn = reinterpret_cast<const QRgb*>(scratch_.constBits());
    QRegion changed;
    QRect run;
    for (int tileLeft = band.left(); tileLeft <= band.right(); tileLeft = (tileLeft / tileColumns + 1) * tileColumns) {
        const int tileRight = std::min(band.right(), (tileLeft / tileColumns + 1) * tileColumns - 1);
        QRect box;
        for (int y = band.top(); y <= band.bottom(); ++y) {
            QRgb* was = kept + y * stride;
            const QRgb* now = drawn + y * stride;
            int left = tileLeft, right = tileRight;
            // Equal rows are skipped here, so below at least one pixel differs and the two
            // trimming loops stop without a bounds test. If columns 40 and 45 of a tile differ,
            // the span 40 to 45 is copied, equal pixels between them included.
            if (std::memcmp(now + left, was + left, sizeof(QRgb) * std::size_t(right - left + 1)) == 0) continue;
            while (now[left] == was[left]) ++left;
            while (now[right] == was[right]) --right;
            std::memcpy(was + left, now + left, sizeof(QRgb) * std::size_t(right - left + 1));
            box |= QRect(left, y, right - left + 1, 1);
        }
        if (!box.isNull()) {
            // Boxes of adjoining tiles grow into one run, and a tile without changes ends it. The
            // run may cover pixels that were not copied, but those were equal, so image_ is
            // current throughout.
            run |= box;
        } else if (!run.isNull()) {
            changed += run;
            run = QRect();
        }
    }
    if (!run.isNull()) changed += run;
    return changed;
}

QRegion simplified(const QRegion& region) {
    if (region.rectCount() <= maxRects) return region;
    // A viewer that falls behind gathers many frames' strokes: each band of
    // rows becomes the box around its strokes.
    constexpr int band = 64;
    QList<QRect> boxes;
    for (const QRect& rect : region) {
        // A rectangle belongs to the band its top row is in: one covering rows 60 to 79 goes to
        // band 0, whose box then reaches into band 1. Adding the boxes to a QRegion resolves such
        // overlaps.
        const qsizetype at = rect.top() / band;
        if (boxes.size() <= at) boxes.resize(at + 1);
        boxes[at] |= rect;
    }
    QRegion joined;
    for (const QRect& box : boxes)
        if (!box.isEmpty()) joined += box;
    // Overlapping boxes can split into more rectangles again, so the count is tested once more;
    // the bounding rectangle is the last resort.
    return joined.rectCount() <= maxRects ? joined : QRegion(region.boundingRect());
}

Patches cut(const QImage& picture, const QRegion& region) {
    Patches patches;
    for (const QRect& rect : region) {
        const QRect inside = rect & picture.rect();
        if (!inside.isEmpty()) patches.rects.append(inside);
    }
    if (patches.rects.isEmpty()) return patches;
    // Shelves, tallest rectangles first, about as wide as the atlas is tall.
    std::stable_sort(patches.rects.begin(), patches.rects.end(),
                     [](const QRect& a, const QRect& b) { return a.height() > b.height(); });
    qint64 area = 0;
    int widest = 0;
    for (const QRect& rect : patches.rects) {
        area += qint64(rect.width()) * rect.height();
        widest = std::max(widest, rect.width());
    }
    // At least as wide as the widest rectangle, so each one fits on a fresh shelf. For 30x10, 10x8
    // and 40x5 the area of 580 gives 25, but the width becomes 40; the places are (0,0), (30,0)
    // and (0,10), and the atlas is 40x15.
    const int width = std::max(widest, int(std::ceil(std::sqrt(double(area)))));
    int x = 0, y = 0, shelf = 0;
    for (const QRect& rect : patches.rects) {
        if (x + rect.width() > width) y += shelf, x = 0, shelf = 0;
        patches.places.append(QPoint(x, y));
        x += rect.width();
        // With the tallest first, the first rectangle of a shelf sets its height.
        shelf = std::max(shelf, rect.height());
    }
    // The row copies below count four bytes to a pixel in both images.
    Q_ASSERT(picture.format() == QImage::Format_RGB32);
    patches.atlas = QImage(width, y + shelf, QImage::Format_RGB32);
    patches.atlas.fill(Qt::black); // the gaps too: no stale memory goes out
    for (qsizetype i = 0; i < patches.rects.size(); ++i) {
        const QRect& rect = patches.rects[i];
        const QPoint& place = patches.places[i];
        for (int row = 0; row < rect.height(); ++row)
            std::memcpy(patches.atlas.scanLine(place.y() + row) + place.x() * sizeof(QRgb),
                        picture.constScanLine(rect.top() + row) + rect.left() * sizeof(QRgb),
                        sizeof(QRgb) * std::size_t(rect.width()));
    }
    return patches;
}

QByteArray encodeMessage(const QSize& pictureSize, const Patches& patches) {
    const auto append = [](QByteArray& message, quint32 number) {
        char bytes[4];
        qToBigEndian<quint32>(number, bytes);
        message.append(bytes, 4);
    };
    const QByteArray png = patches.rects.isEmpty() ? QByteArray() : encodePng(patches.atlas);
    QByteArray message;
    // Four single numbers take 16 bytes and six for each rectangle take 24. Without rectangles the
    // message is just those 16 bytes, with a PNG length of 0.
    message.reserve(16 + 24 * patches.rects.size() + png.size());
    append(message, quint32(pictureSize.width()));
    append(message, quint32(pictureSize.height()));
    append(message, quint32(patches.rects.size()));
    for (qsizetype i = 0; i < patches.rects.size(); ++i) {
        const QRect& rect = patches.rects[i];
        for (int number : {rect.x(), rect.y(), rect.width(), rect.height(), patches.places[i].x(), patches.places[i].y()})
            append(message, quint32(number));
    }
    append(message, quint32(png.size()));
    message += png;
    return message;
}

} // namespace DashboardFrame
