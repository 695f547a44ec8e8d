/*
 * Checks FrameAtlas through the bytes it produces. readFrame() parses a frame message back into
 * rectangles, places and an image, and the first test compares each piece of that image with the
 * picture it was cut from. The second test needs no message: it checks that simplified() limits
 * the rectangle count without losing any of the region.
 */
#include "FrameAtlas.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// A frame message read back: its rectangles, each one's place in the atlas,
// and the atlas.
struct ReadFrame {
    QSize picture;
    QList<QRect> rects;
    QList<QPoint> places;
    QImage atlas;
};

ReadFrame readFrame(const QByteArray& message) {
    // Reads a big-endian 32-bit number at a byte offset, or gives -1 if the message ends before
    // it.
    const auto number = [&](qsizetype at) {
        return at + 4 <= message.size() ? int(qFromBigEndian<quint32>(message.constData() + at)) : -1;
    };
    ReadFrame frame;
    frame.picture = QSize(number(0), number(4));
    const int count = number(8);
    for (int i = 0; i < count; ++i) {
        // Width, height and count take 12 bytes, then each rectangle takes 24: x, y, width, height
        // and the x and y of its place. With two rectangles the PNG's length is at 60 and its data
        // starts at 64.
        const qsizetype at = 12 + 24 * qsizetype(i);
        frame.rects.append(QRect(number(at), number(at + 4), number(at + 8), number(at + 12)));
        frame.places.append(QPoint(number(at + 16), number(at + 20)));
    }
    const qsizetype at = 12 + 24 * qsizetype(count);
    const int length = number(at);
    EXPECT_EQ(at + 4 + length, message.size()) << "bytes after the atlas";
    // QImage's comparison also looks at the format, and the PNG reader may choose another one, so
    // the atlas is brought to the picture's format. A length of 0 leaves it null.
    if (length > 0) frame.atlas = QImage::fromData(message.mid(at + 4, length), "PNG").convertToFormat(QImage::Format_RGB32);
    return frame;
}

TEST(FrameAtlas, CarriesItsRectanglesPixelsInOneImage) {
    QImage picture(300, 200, QImage::Format_RGB32);
    // Red and green follow column and row, so a patch taken a few pixels off does not compare
    // equal.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x % 256, y, (x * y) % 256));
    QRegion region;
    for (int i = 0; i < 40; ++i) region += QRect((i * 53) % 280, (i * 31) % 190, 1 + i % 17, 1 + (i * 7) % 23);
    region += QRect(290, 190, 50, 50); // past the picture
    const ReadFrame atlas = readFrame(FrameAtlas(picture, region).toFrameMessage(picture.size()));
    EXPECT_EQ(atlas.picture, picture.size());
    QRegion covered, placed;
    for (qsizetype i = 0; i < atlas.rects.size(); ++i) {
        const QRect& rect = atlas.rects[i];
        const QRect place(atlas.places[i], rect.size());
        EXPECT_TRUE(atlas.atlas.rect().contains(place));
        EXPECT_FALSE(placed.intersects(place)) << "overlapping places";
        EXPECT_EQ(atlas.atlas.copy(place), picture.copy(rect));
        covered += rect;
        placed += place;
    }
    // The part past the edge is dropped, not sent: of the 50 by 50 at (290, 190) only 10 by 10
    // remains.
    EXPECT_EQ(covered, region & picture.rect());
    qint64 area = 0;
    for (const QRect& rect : covered) area += qint64(rect.width()) * rect.height();
    EXPECT_LE(qint64(atlas.atlas.width()) * atlas.atlas.height(), 3 * area) << "an atlas mostly of gaps";
    // An empty region still gives a readable message, with a count of 0 and no image.
    const ReadFrame none = readFrame(FrameAtlas(picture, QRegion()).toFrameMessage(picture.size()));
    EXPECT_TRUE(none.rects.isEmpty());
    EXPECT_TRUE(none.atlas.isNull());
}

TEST(FrameAtlas, ARegionOfManyRectanglesIsSimplifiedToAFewThatCoverIt) {
    QRegion many;
    for (int i = 0; i < 2000; ++i) many += QRect((i * 97) % 1700, (i * 61) % 1100, 3, 3);
    const QRegion simple = FrameAtlas::simplified(many);
    EXPECT_LE(simple.rectCount(), FrameAtlas::MaxRects);
    EXPECT_EQ(simple.intersected(many), many);
    const QRegion few = QRegion(0, 0, 10, 10) + QRect(50, 50, 5, 5);
    EXPECT_EQ(FrameAtlas::simplified(few), few);
}

} // namespace
