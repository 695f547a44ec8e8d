#pragma once

#include <QColor>
#include <QPixmap>
#include <QPolygonF>
#include <QRect>
#include <QHash>
#include <QList>
#include <cstdint>

class QPainter;

// Look of the seven-segment cells; fractions are of the cell's smaller side
// (segments, point) or of its width and height (indents, point offsets).
struct SegmentStyle {
    double segmentWidth = 0.13;
    double gap = 0.01;
    bool gapProportional = true;
    double indentLeft = 0.1, indentRight = 0.1, indentTop = 0.1, indentBottom = 0.1;
    bool decimalPointVisible = true;
    double decimalPointSize = 0.13;
    double decimalPointRight = 0.04;
    double decimalPointBottom = 0.1;
    QColor litColor = QColor::fromRgba(0xFF00FF00);
    QColor coreColor = QColor::fromRgba(0xFFFFFF00);
    QColor unlitColor = QColor::fromRgba(0xFF003800);
    QColor background = QColor::fromRgba(0xFF000000);
    bool antiAlias = true;
};

// Draws one cell: background, unlit segments, lit segments with core and
// glow, decimal point. Each (segments, point) pattern of a cell size is drawn
// once into a pixmap per device pixel ratio and blitted afterwards.
class SegmentCellPainter {
public:
    void setStyle(const SegmentStyle& style);
    const SegmentStyle& style() const { return style_; }

    // dpr: device pixels per logical pixel where painter paints.
    void draw(QPainter& painter, const QRect& cell, std::uint8_t segments, bool point, qreal dpr);
    void dropCache();

    // Where the parts of a cell of the given size lie.
    struct CellLayout {
        QRectF digitArea;
        QRectF decimalPoint;
        double halfWidth; // of a segment
        double gap;
    };
    static CellLayout layout(const QSizeF& cell, const SegmentStyle& style);

    // Polygon of segment index (0..6 = a..g) in the digit area; thickness < 1
    // gives the thinner core along the same centre line.
    static QPolygonF segmentPolygon(int index, const QRectF& digitArea, double halfWidth, double gap,
                                    double thickness = 1.0);

    // A cell of the given size at the painter's origin, painted directly:
    // what draw() paints once into each pixmap.
    static void paint(QPainter& painter, const QSizeF& size, const SegmentStyle& style, std::uint8_t segments,
                      bool point);

private:
    SegmentStyle style_;
    QSize cacheSize_;
    // By device pixel ratio (a few, least recently used first; see
    // InstrumentCache::MaxRatios), then segments, point and the cell's
    // offset within a device pixel: a render at another ratio (a browser
    // viewer) keeps the window's pixmaps.
    QList<QPair<qreal, QHash<int, QPixmap>>> cache_;
};
