#pragma once

#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QSizeF>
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

// The pixmap of cache at ratio dpr, made with paint(QPainter&) when missing.
// A few ratios are kept, so the window and a browser viewer at another
// ratio don't evict each other; the least recently made goes first.
template <class Paint>
const QPixmap& pixmapAt(QList<QPixmap>& cache, const QSizeF& size, qreal dpr, Paint paint) {
    for (const QPixmap& p : cache)
        if (p.devicePixelRatio() == dpr) return p;
    if (cache.size() >= 4) cache.removeFirst();
    QPixmap made = pixmap(size, dpr);
    QPainter painter(&made);
    paint(painter);
    painter.end();
    cache.append(made);
    return cache.last();
}

} // namespace InstrumentCache
