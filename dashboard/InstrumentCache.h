#pragma once

#include <QGuiApplication>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSizeF>
#include <algorithm>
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
// browser view keeps (WebServer::maxPictures) and one for a picture being
// replaced, so neither the window nor a viewer makes its pixmaps again on
// every frame. A browser view dragged across hundreds of widths keeps no
// more.
constexpr int maxRatios = 6;

// Whether dpr is one the application's windows paint at: the ratio of a
// screen.
inline bool isScreenRatio(qreal dpr) {
    const auto screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [dpr](const QScreen* s) { return s->devicePixelRatio() == dpr; });
}

// Room for one more ratio in cache, ordered least recently used first:
// what goes is the least recently used entry not at a screen's ratio.
template <class List, class RatioOf>
void makeRoom(List& cache, RatioOf ratioOf) {
    while (cache.size() >= maxRatios) {
        auto gone = std::find_if(cache.begin(), cache.end(), [&](const auto& entry) { return !isScreenRatio(ratioOf(entry)); });
        cache.erase(gone == cache.end() ? cache.begin() : gone);
    }
}

// The entry of cache at ratio dpr, moved to its end as the most recently
// used; nullptr when missing.
template <class List, class RatioOf>
auto* findRatio(List& cache, qreal dpr, RatioOf ratioOf) {
    for (qsizetype i = 0; i < cache.size(); ++i) {
        if (ratioOf(cache[i]) != dpr) continue;
        if (i != cache.size() - 1) cache.move(i, cache.size() - 1);
        return &cache.last();
    }
    return static_cast<decltype(&cache.last())>(nullptr);
}

// The pixmap of cache at ratio dpr, made with paint(QPainter&) when missing.
template <class Paint>
const QPixmap& pixmapAt(QList<QPixmap>& cache, const QSizeF& size, qreal dpr, Paint paint) {
    const auto ratioOf = [](const QPixmap& p) { return p.devicePixelRatio(); };
    if (const QPixmap* kept = findRatio(cache, dpr, ratioOf)) return *kept;
    makeRoom(cache, ratioOf);
    QPixmap made = pixmap(size, dpr);
    QPainter painter(&made);
    paint(painter);
    painter.end();
    cache.append(made);
    return cache.last();
}

} // namespace InstrumentCache
