/*
 * Draws one seven-segment cell with an optional decimal point, keeping a pixmap of each
 * combination it has been asked for. The draw method looks the pixmap up by pixel ratio, lit
 * segments and position within a device pixel, and has paint fill it when it is new. Cell size and
 * style are not part of the key, so a change of either empties the cache. The geometry comes from
 * layout and segmentPolygon, which work from their arguments alone.
 */
#include "SegmentCellPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "InstrumentCache.h"

void SegmentCellPainter::setStyle(const SegmentStyle& style) {
    style_ = style;
    dropCache();
}

void SegmentCellPainter::dropCache() {
    cache_.clear();
    cacheSize_ = QSize();
}

void SegmentCellPainter::draw(QPainter& painter, const QRect& cell, std::uint8_t segments, bool point,
                              qreal dpr) {
    if (cell.size() != cacheSize_) {
        dropCache();
        cacheSize_ = cell.size();
    }
    // At a fractional ratio a cell may start inside a device pixel. Its
    // pixmap then starts at that pixel's corner and holds the cell moved by
    // the rest, so the blit puts every segment edge where a direct paint has it.
    const auto [corner, shift] = InstrumentCache::devicePlace(painter, cell.topLeft());
    const int shiftX = int(std::lround(shift.x() * dpr * 255));
    const int shiftY = int(std::lround(shift.y() * dpr * 255));
    // Bits 0 to 6 hold the segments, bit 7 the point, and the shifts follow from bits 8 and 16.
    // The mask keeps a stray top bit of segments from passing for the point. Segments b and c with
    // the point give 0x06 | 0x80 = 0x86; a shift of a quarter device pixel is stored as 64.
    const int key = (segments & 0x7F) | (point ? 0x80 : 0) | shiftX << 8 | shiftY << 16;
    const auto ratioOf = [](const auto& entry) { return entry.first; };
    auto* pixmaps = InstrumentCache::findRatio(cache_, dpr, ratioOf);
    if (!pixmaps) {
        InstrumentCache::makeRoom(cache_, ratioOf);
        cache_.append(qMakePair(dpr, QHash<int, QPixmap>()));
        // Taken after the append, which may move the list's entries in memory.
        pixmaps = &cache_.last();
    }
    QPixmap& pixmap = pixmaps->second[key];
    if (pixmap.isNull()) {
        // Larger by the shift, or the moved cell would lose its right and bottom edges.
        pixmap = InstrumentCache::pixmap(QSizeF(cell.size()) + QSizeF(shift.x(), shift.y()), dpr);
        pixmap.fill(style_.background);
        QPainter p(&pixmap);
        p.translate(shift);
        paint(p, cell.size(), style_, segments, point);
    }
    InstrumentCache::drawUnscaled(painter, corner, pixmap);
}

SegmentCellPainter::CellLayout SegmentCellPainter::layout(const QSizeF& size, const SegmentStyle& s) {
    const double w = size.width(), h = size.height();
    const double side = std::min(w, h);
    const double hw = s.segmentWidth * side / 2;
    const double dp = s.decimalPointSize * side;
    const QRectF dot(w - s.decimalPointRight * w - dp, h - s.decimalPointBottom * h - dp, dp, dp);
    // The point sits in the right margin; the digit keeps clear of it.
    double right = w - s.indentRight * w;
    // With a cell 40 wide, a point 4 wide ending 2 from the right edge and hw = 2, the point
    // starts at 34 and the digit ends at 33 at the latest.
    if (s.decimalPointVisible) right = std::min(right, dot.left() - hw / 2);
    const QRectF area(QPointF(s.indentLeft * w, s.indentTop * h), QPointF(right, h - s.indentBottom * h));
    return {area, dot, hw, s.gapProportional ? s.gap * side : s.gap};
}

QPolygonF SegmentCellPainter::segmentPolygon(int index, const QRectF& area, double halfWidth, double gap,
                                             double thickness) {
    // Centre lines stay where the full segment has them; a thinner segment
    // (the lit core) is also shorter so its tips stay inside.
    const double hw = halfWidth;
    const double t = halfWidth * thickness;
    // Moves each tip inwards by what the thickness lost: with halfWidth 5 and thickness 0.4, t is
    // 2 and both ends draw in by 3.
    gap += hw - t;
    const double x0 = area.left() + hw, x1 = area.right() - hw;
    const double y0 = area.top() + hw, y1 = area.bottom() - hw;
    const double ym = (area.top() + area.bottom()) / 2;
    auto horizontal = [&](double y) {
        const double a = x0 + gap, b = x1 - gap;
        return QPolygonF({{a, y}, {a + t, y - t}, {b - t, y - t}, {b, y}, {b - t, y + t}, {a + t, y + t}});
    };
    auto vertical = [&](double x, double ya, double yb) {
        const double a = ya + gap, b = yb - gap;
        return QPolygonF({{x, a}, {x + t, a + t}, {x + t, b - t}, {x, b}, {x - t, b - t}, {x - t, a + t}});
    };
    switch (index) {
    case 0: return horizontal(y0);       // a
    case 1: return vertical(x1, y0, ym); // b
    case 2: return vertical(x1, ym, y1); // c
    case 3: return horizontal(y1);       // d
    case 4: return vertical(x0, ym, y1); // e
    case 5: return vertical(x0, y0, ym); // f
    default: return horizontal(ym);      // g
    }
}

void SegmentCellPainter::paint(QPainter& painter, const QSizeF& size, const SegmentStyle& s, std::uint8_t segments,
                               bool point) {
    const CellLayout parts = layout(size, s);
    const QRectF& area = parts.digitArea;
    const QRectF& dot = parts.decimalPoint;
    const double hw = parts.halfWidth;
    const double gap = parts.gap;
    const double dp = dot.width();

    painter.setRenderHint(QPainter::Antialiasing, s.antiAlias);
    painter.setPen(Qt::NoPen);

    auto drawLit = [&](const QPainterPath& shape, const QPainterPath& core) {
        QColor glow = s.litColor;
        glow.setAlpha(80);
        // The stroke is centred on the outline, so 0.4 hw of glow reaches outside the segment. The
        // body is filled afterwards to cover the inner half, and the core goes on last.
        painter.strokePath(shape, QPen(glow, hw * 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.fillPath(shape, s.litColor);
        painter.fillPath(core, s.coreColor);
    };
    for (int i = 0; i < 7; ++i) {
        QPainterPath shape;
        shape.addPolygon(segmentPolygon(i, area, hw, gap));
        // addPolygon leaves the outline open; without closing it, the glow stroke would miss the
        // last edge.
        shape.closeSubpath();
        // Bit i lights the segment that segmentPolygon calls i: 0x5B lights a, b, d, e and g, the
        // digit 2.
        if (segments & (1 << i)) {
            QPainterPath core;
            core.addPolygon(segmentPolygon(i, area, hw, gap, 0.4));
            core.closeSubpath();
            drawLit(shape, core);
        } else {
            painter.fillPath(shape, s.unlitColor);
        }
    }
    if (s.decimalPointVisible) {
        QPainterPath shape;
        shape.addEllipse(dot);
        if (point) {
            QPainterPath core;
            core.addEllipse(dot.center(), dp * 0.22, dp * 0.22);
            drawLit(shape, core);
        } else {
            painter.fillPath(shape, s.unlitColor);
        }
    }
}
