#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QSizeF>
#include <cmath>

// The instruments paint their static parts once into pixmaps and reuse them.
// Only the paint benchmark turns this off, to measure what the caches save.
namespace InstrumentCache {
inline bool Enabled = true;

// Device pixels per logical pixel where painter paints now: the screen's
// ratio for a window, the target's for a render into an image or a grab.
// Caches are made at this ratio, so a blit is never scaled.
inline qreal DeviceRatio(const QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : painter.device();
    return device ? device->devicePixelRatio() : 1.0;
}

// A transparent pixmap at ratio dpr that covers every device pixel the
// logical size touches, also at a fractional ratio.
inline QPixmap Pixmap(const QSizeF& size, qreal dpr) {
    QPixmap pixmap(int(std::ceil(size.width() * dpr - 1e-9)), int(std::ceil(size.height() * dpr - 1e-9)));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    return pixmap;
}
} // namespace InstrumentCache
