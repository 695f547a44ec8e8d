#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>

// The rectangles of a picture (Format_RGB32) that a frame carries, packed
// into one image, so a frame is one PNG to encode and one to decode whatever
// its number of rectangles.
class FrameAtlas {
public:
    // Rectangles a viewer's pending change keeps at most; more are merged.
    static constexpr int MaxRects = 256;
    // The same region in at most MaxRects rectangles, covering it.
    static QRegion simplified(const QRegion& region);

    // Copies region's pixels of picture (the parts within it).
    FrameAtlas(const QImage& picture, const QRegion& region);

    // The frame message, numbers big-endian 32-bit: the whole picture's width
    // and height, the number of rectangles, each one's x, y, width, height and
    // its top-left x, y in the atlas; then the atlas's byte count and PNG.
    QByteArray toFrameMessage(const QSize& pictureSize) const;

private:
    QList<QRect> rects_;    // in the picture
    QList<QPoint> places_;  // each one's top-left in image_
    QImage image_;
};
