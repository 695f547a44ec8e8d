#include "FrameAtlas.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameAtlas, CarriesItsRectanglesPixelsInOneImage) {
    QImage picture(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x % 256, y, (x * y) % 256));
    QRegion region;
    for (int i = 0; i < 40; ++i) region += QRect((i * 53) % 280, (i * 31) % 190, 1 + i % 17, 1 + (i * 7) % 23);
    region += QRect(290, 190, 50, 50); // past the picture
    const FrameAtlas atlas(picture, region);
    ASSERT_EQ(atlas.rects().size(), atlas.places().size());
    QRegion covered, placed;
    for (qsizetype i = 0; i < atlas.rects().size(); ++i) {
        const QRect& rect = atlas.rects()[i];
        const QRect place(atlas.places()[i], rect.size());
        EXPECT_TRUE(atlas.image().rect().contains(place));
        EXPECT_FALSE(placed.intersects(place)) << "overlapping places";
        EXPECT_EQ(atlas.image().copy(place), picture.copy(rect));
        covered += rect;
        placed += place;
    }
    EXPECT_EQ(covered, region & picture.rect());
    qint64 area = 0;
    for (const QRect& rect : covered) area += qint64(rect.width()) * rect.height();
    EXPECT_LE(qint64(atlas.image().width()) * atlas.image().height(), 3 * area) << "an atlas mostly of gaps";
    EXPECT_TRUE(FrameAtlas(picture, QRegion()).rects().isEmpty());
}

TEST(FrameAtlas, ARegionOfManyRectanglesIsSimplifiedToAFewThatCoverIt) {
    QRegion many;
    for (int i = 0; i < 2000; ++i) many += QRect((i * 97) % 1700, (i * 61) % 1100, 3, 3);
    const QRegion simple = FrameAtlas::simplified(many);
    EXPECT_LE(simple.rectCount(), FrameAtlas::maxRects);
    EXPECT_EQ(simple.intersected(many), many);
    const QRegion few = QRegion(0, 0, 10, 10) + QRect(50, 50, 5, 5);
    EXPECT_EQ(FrameAtlas::simplified(few), few);
}

} // namespace
