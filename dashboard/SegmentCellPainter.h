#pragma once

#include <QColor>
#include <QPixmap>
#include <QPolygonF>
#include <QRect>
#include <QHash>
#include <cstdint>

class QPainter;

// Look of the seven-segment cells; fractions are of the cell's smaller side
// (segments, point) or of its width and height (indents, point offsets).
struct TILSegmentStyle {
    double SegmentWidth = 0.13;
    double Gap = 0.01;
    bool GapProportional = true;
    double IndentLeft = 0.1, IndentRight = 0.1, IndentTop = 0.1, IndentBottom = 0.1;
    bool DecimalPointVisible = true;
    double DecimalPointSize = 0.13;
    double DecimalPointRight = 0.04;
    double DecimalPointBottom = 0.1;
    QColor LitColor = QColor::fromRgba(0xFF00FF00);
    QColor CoreColor = QColor::fromRgba(0xFFFFFF00);
    QColor UnlitColor = QColor::fromRgba(0xFF003800);
    QColor Background = QColor::fromRgba(0xFF000000);
    bool AntiAlias = true;
};

// Draws one cell: background, unlit segments, lit segments with core and
// glow, decimal point. Each (segments, point) pattern of a cell size is drawn
// once into a pixmap and blitted afterwards.
class SegmentCellPainter {
public:
    void SetStyle(const TILSegmentStyle& style);
    const TILSegmentStyle& Style() const { return Style_; }

    // dpr: device pixels per logical pixel where painter paints.
    void Draw(QPainter& painter, const QRect& cell, std::uint8_t segments, bool point, qreal dpr);
    void DropCache();

    // Where the parts of a cell of the given size lie.
    struct CellLayout {
        QRectF DigitArea;
        QRectF DecimalPoint;
        double HalfWidth; // of a segment
        double Gap;
    };
    static CellLayout Layout(const QSizeF& cell, const TILSegmentStyle& style);

    // Polygon of segment index (0..6 = a..g) in the digit area; thickness < 1
    // gives the thinner core along the same centre line.
    static QPolygonF SegmentPolygon(int index, const QRectF& digitArea, double halfWidth, double gap,
                                    double thickness = 1.0);

private:
    void Paint(QPainter& painter, const QSizeF& size, std::uint8_t segments, bool point) const;

    TILSegmentStyle Style_;
    QSize CacheSize_;
    qreal CacheDpr_ = 0;
    // By segments, point and the cell's offset within a device pixel.
    QHash<int, QPixmap> Cache_;
};
