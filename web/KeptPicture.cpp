#include "KeptPicture.h"

#include "InstrumentCache.h"

#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

QSize KeptPicture::deviceSize(double scale) {
    return {int(std::lround(LogicalSize.width() * scale)), int(std::lround(LogicalSize.height() * scale))};
}

QRect KeptPicture::deviceRect(const QRect& area, double scale) {
    const QRect picture(QPoint(0, 0), deviceSize(scale));
    if (area.isEmpty()) return {};
    const int left = int(std::floor(area.left() * scale));
    const int top = int(std::floor(area.top() * scale));
    const int right = int(std::ceil((area.right() + 1) * scale));
    const int bottom = int(std::ceil((area.bottom() + 1) * scale));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & picture;
}

KeptPicture::KeptPicture(QWidget* dashboard, double scale)
    : dashboard_(dashboard), scale_(scale), image_(deviceSize(scale), QImage::Format_RGB32) {
    InstrumentCache::holdRatio(scale);
    image_.setDevicePixelRatio(scale);
    image_.fill(Qt::black);
    if (dashboard_)
        dashboard_->render(&image_, QPoint(0, 0), QRect(QPoint(0, 0), LogicalSize),
                           QWidget::DrawWindowBackground | QWidget::DrawChildren);
    scratch_ = image_.copy();
}

KeptPicture::~KeptPicture() {
    InstrumentCache::releaseRatio(scale_);
    // The instruments drop their pixmaps at a released ratio when they next
    // paint: then, though the dashboard stands still.
    if (dashboard_) {
        QTimer::singleShot(InstrumentCache::ReleasedRatioMs + 100, dashboard_.data(),
                           [dashboard = dashboard_] { dashboard->update(); });
    }
}

QRegion KeptPicture::update(const QRegion& area) {
    if (!dashboard_) return {};
    // Drawn with a margin, so that every device pixel compared lies wholly
    // inside what was drawn: at a fractional scale a device pixel on the
    // area's edge is partly outside it, and a clipped render leaves it as it
    // was.
    const int margin = int(std::ceil(2.0 / scale_)) + 1;
    const QRect bounds(QPoint(0, 0), LogicalSize);
    QRegion source, compared;
    for (const QRect& rect : area) {
        const QRect inside = rect & bounds;
        if (inside.isEmpty()) continue;
        source += inside.adjusted(-margin, -margin, margin, margin) & bounds;
        compared += deviceRect(inside, scale_);
    }
    if (compared.isEmpty()) return {};
    {
        QPainter painter(&scratch_);
        // The dashboard's background is opaque: the render covers every
        // device pixel of source, so nothing earlier needs clearing.
        // Qt places the region's bounding rectangle at the offset given.
        dashboard_->render(&painter, source.boundingRect().topLeft(), source,
                           QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    QRegion changed;
    for (const QRect& rect : compared)
        for (int top = rect.top(); top <= rect.bottom(); top = (top / BandRows + 1) * BandRows)
            changed += takeBand(QRect(QPoint(rect.left(), top),
                                      QPoint(rect.right(), std::min(rect.bottom(), (top / BandRows + 1) * BandRows - 1))));
    if (!changed.isEmpty()) ++version_;
    return changed;
}

QRegion KeptPicture::takeBand(const QRect& band) {
    // In each tile the box around the pixels that differ, copied into the
    // picture; the boxes of neighbouring tiles joined. A diagonal stroke
    // becomes a few rectangles along it, and two strokes apart (a needle's
    // old and new place) stay apart.
    const qsizetype stride = image_.bytesPerLine() / qsizetype(sizeof(QRgb));
    auto* kept = reinterpret_cast<QRgb*>(image_.bits());
    const auto* drawn = reinterpret_cast<const QRgb*>(scratch_.constBits());
    QRegion changed;
    QRect run;
    for (int tileLeft = band.left(); tileLeft <= band.right(); tileLeft = (tileLeft / TileColumns + 1) * TileColumns) {
        const int tileRight = std::min(band.right(), (tileLeft / TileColumns + 1) * TileColumns - 1);
        QRect box;
        for (int y = band.top(); y <= band.bottom(); ++y) {
            QRgb* was = kept + y * stride;
            const QRgb* now = drawn + y * stride;
            int left = tileLeft, right = tileRight;
            if (std::memcmp(now + left, was + left, sizeof(QRgb) * std::size_t(right - left + 1)) == 0) continue;
            while (now[left] == was[left]) ++left;
            while (now[right] == was[right]) --right;
            std::memcpy(was + left, now + left, sizeof(QRgb) * std::size_t(right - left + 1));
            box |= QRect(left, y, right - left + 1, 1);
        }
        if (!box.isNull()) {
            run |= box;
        } else if (!run.isNull()) {
            changed += run;
            run = QRect();
        }
    }
    if (!run.isNull()) changed += run;
    return changed;
}
