#pragma once

#include <QGuiApplication>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSizeF>
#include <QTransform>
#include <algorithm>
#include <chrono>
#include <cmath>

// The instruments paint their static parts once into pixmaps at the device
// pixel ratio of the target and blit them unscaled.
namespace InstrumentCache {

// Device pixels per logical pixel where painter paints now: the screen's
// ratio for a window, the target's for a render into an image or a grab.
inline qreal deviceRatio(const QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : painter.device();
    return device ? device->devicePixelRatio() : 1.0;
}

// A transparent pixmap at ratio dpr that covers every device pixel the
// logical size touches, also at a fractional ratio.
inline QPixmap pixmap(const QSizeF& size, qreal dpr) {
    QPixmap pixmap(int(std::ceil(size.width() * dpr - 1e-9)), int(std::ceil(size.height() * dpr - 1e-9)));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Ratios a cache keeps at most: the windows' own, one per picture the
// browser view keeps (PictureChoice::MaxPictures) and one for a picture being
// replaced, so neither the window nor a viewer makes its pixmaps again on
// every frame. A browser view dragged across hundreds of widths keeps no
// more.
constexpr int MaxRatios = 6;

// Whether dpr is one the application's windows paint at: the ratio of a
// screen.
inline bool isScreenRatio(qreal dpr) {
    const auto screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [dpr](const QScreen* s) { return s->devicePixelRatio() == dpr; });
}

// The ratios that pictures other than the windows are drawn at (the
// browser view's), each once per picture that holds it, and those whose
// last picture has gone, with when: a cache drops its entries at a ratio
// released ReleasedRatioMs ago on its next use, so their memory comes back
// though the window keeps painting, while viewers that come and go at one
// scale keep reusing its pixmaps.
constexpr int ReleasedRatioMs = 2000;
struct PictureRatios {
    QList<qreal> held;
    QList<QPair<qreal, std::chrono::steady_clock::time_point>> released;
    bool isReleased(qreal dpr) const {
        const auto now = std::chrono::steady_clock::now();
        return std::any_of(released.begin(), released.end(), [&](const auto& r) {
            return r.first == dpr && now - r.second >= std::chrono::milliseconds(ReleasedRatioMs);
        });
    }
};
inline PictureRatios& pictureRatios() {
    static PictureRatios ratios;
    return ratios;
}
inline void holdRatio(qreal dpr) {
    pictureRatios().held.append(dpr);
    pictureRatios().released.removeIf([dpr](const auto& r) { return r.first == dpr; });
}
inline void releaseRatio(qreal dpr) {
    PictureRatios& ratios = pictureRatios();
    ratios.held.removeOne(dpr);
    if (ratios.held.contains(dpr)) return;
    ratios.released.removeIf([dpr](const auto& r) { return r.first == dpr; });
    ratios.released.append({dpr, std::chrono::steady_clock::now()});
}

// Room for one more ratio in cache, ordered least recently used first:
// what goes is the least recently used entry not at a screen's ratio.
template <class List, class RatioOf>
void makeRoom(List& cache, RatioOf ratioOf) {
    while (cache.size() >= MaxRatios) {
        auto gone = std::find_if(cache.begin(), cache.end(), [&](const auto& entry) { return !isScreenRatio(ratioOf(entry)); });
        cache.erase(gone == cache.end() ? cache.begin() : gone);
    }
}

// The entry of cache at ratio dpr, moved to its end as the most recently
// used; nullptr when missing. Entries at released ratios go first.
template <class List, class RatioOf>
auto* findRatio(List& cache, qreal dpr, RatioOf ratioOf) {
    if (!pictureRatios().released.isEmpty()) {
        cache.removeIf([&](const auto& entry) {
            const qreal ratio = ratioOf(entry);
            return ratio != dpr && pictureRatios().isReleased(ratio) && !isScreenRatio(ratio);
        });
    }
    for (qsizetype i = 0; i < cache.size(); ++i) {
        if (ratioOf(cache[i]) != dpr) continue;
        if (i != cache.size() - 1) cache.move(i, cache.size() - 1);
        return &cache.last();
    }
    return static_cast<decltype(&cache.last())>(nullptr);
}

// Where a logical point lands on painter's device: the device pixel at or
// before it, and how far (logical pixels) the point lies past that pixel's
// corner. A pixmap painted moved by shift and drawn at corner puts every edge
// where painting directly puts it.
struct DevicePlace {
    QPoint corner;
    QPointF shift;
};
inline DevicePlace devicePlace(const QPainter& painter, const QPointF& at) {
    const QPointF device = painter.deviceTransform().map(at);
    const QPoint corner(int(std::floor(device.x() + 1e-6)), int(std::floor(device.y() + 1e-6)));
    const qreal dpr = deviceRatio(painter);
    return {corner, (device - QPointF(corner)) / dpr};
}

// Sets painter's transform to the device's own pixels: one unit a pixel,
// the origin at the device's corner, whatever the ratio and widget offsets.
inline void useDevicePixels(QPainter& painter) {
    painter.setWorldTransform(painter.deviceTransform().inverted() * painter.worldTransform());
}

// Draws pixmap one device pixel to one with its top-left at device pixel
// corner. Under a fractional ratio's scale Qt's raster engine samples every
// pixel of a pixmap even when the ratios match; without a scale it copies,
// about ten times faster.
inline void drawUnscaled(QPainter& painter, const QPoint& corner, const QPixmap& pixmap) {
    painter.save();
    useDevicePixels(painter);
    painter.drawPixmap(QRectF(QPointF(corner), QSizeF(pixmap.size())), pixmap, QRectF(pixmap.rect()));
    painter.restore();
}

// A pixmap painted for one device pixel ratio and one shift (devicePlace).
struct PlacedPixmap {
    QPixmap pixmap;
    QPointF shift;
};

// The pixmap of cache at ratio dpr, made with paint(QPainter&) when missing
// or painted for another shift: it holds size moved by shift.
template <class Paint>
const QPixmap& pixmapAt(QList<PlacedPixmap>& cache, const QSizeF& size, qreal dpr, const QPointF& shift,
                        Paint paint) {
    const auto ratioOf = [](const PlacedPixmap& p) { return p.pixmap.devicePixelRatio(); };
    PlacedPixmap* kept = findRatio(cache, dpr, ratioOf);
    if (kept && kept->shift == shift) return kept->pixmap;
    if (!kept) {
        makeRoom(cache, ratioOf);
        cache.append(PlacedPixmap());
        kept = &cache.last();
    }
    kept->pixmap = pixmap(size + QSizeF(shift.x(), shift.y()), dpr);
    kept->shift = shift;
    QPainter painter(&kept->pixmap);
    painter.translate(shift);
    paint(painter);
    return kept->pixmap;
}

} // namespace InstrumentCache
