#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <algorithm>

#include "../ResidentMemory.h"
#include "InstrumentCache.h"
#include "SegmentCellPainter.h"

namespace {

// One small pixmap's cache, painted at the window's ratio and others,
// counting how often it is made.
class InstrumentCacheTest : public ::testing::Test {
protected:
    const qreal window = QGuiApplication::primaryScreen()->devicePixelRatio();
    const QSizeF size{20, 10};
    int made = 0;
    QList<InstrumentCache::PlacedPixmap> cache;

    const QPixmap& paintAt(qreal ratio, QPointF place = {}) {
        return InstrumentCache::pixmapAt(cache, size, ratio, place, [this](QPainter&) { ++made; });
    }
};

// A browser viewer dragged across many widths asks for a new ratio at each;
// the window and the pictures kept must still find theirs.
TEST_F(InstrumentCacheTest, KeepsAFewRatiosTheScreensFirstAndTheMostRecentlyUsed) {
    paintAt(window);
    for (int i = 1; i <= 300; ++i) paintAt(window + 0.5 + i * 0.0002);
    EXPECT_LE(cache.size(), InstrumentCache::MaxRatios);
    made = 0;
    EXPECT_EQ(paintAt(window).devicePixelRatio(), window);
    EXPECT_EQ(made, 0) << "the window's pixmap was made again";

    // The window and as many pictures as the browser view keeps, painting
    // in turn, never make theirs again.
    const qreal pictures[] = {1.5, 2.25, 3.0, 6.0};
    cache.clear();
    made = 0;
    for (int frame = 0; frame < 10; ++frame) {
        paintAt(window);
        for (qreal ratio : pictures) paintAt(ratio);
    }
    EXPECT_EQ(made, 5);

    // Painted for another place within a device pixel, the pixmap is made
    // again, moved, and holds the moved size.
    const QPixmap& moved = paintAt(3.0, QPointF(0.25, 0.5));
    EXPECT_EQ(made, 6);
    EXPECT_EQ(moved.size(), QSize(61, 32));
}

// A ratio's pixmaps go a while after the last picture at that ratio has
// gone: the window's stay, and so do those of a ratio still held.
TEST_F(InstrumentCacheTest, DropsARatioOnceItsLastPictureReleasesIt) {
    const auto ratios = [this] {
        QList<qreal> all;
        for (const auto& entry : cache) all.append(entry.pixmap.devicePixelRatio());
        std::sort(all.begin(), all.end());
        return all;
    };
    InstrumentCache::holdRatio(5.5);
    InstrumentCache::holdRatio(5.5); // two pictures at one ratio
    InstrumentCache::holdRatio(6.25);
    for (qreal ratio : {window, 5.5, 6.25}) paintAt(ratio);
    InstrumentCache::releaseRatio(5.5);
    QTest::qWait(InstrumentCache::ReleasedRatioMs + 100);
    paintAt(window);
    EXPECT_EQ(ratios(), (QList<qreal>{window, 5.5, 6.25})) << "one picture still holds 5.5";
    InstrumentCache::releaseRatio(5.5);
    InstrumentCache::releaseRatio(6.25);
    QTest::qWait(InstrumentCache::ReleasedRatioMs + 100);
    paintAt(window);
    EXPECT_EQ(ratios(), QList<qreal>{window});
    // Held again, it is kept again.
    InstrumentCache::holdRatio(6.25);
    made = 0;
    for (int i = 0; i < 3; ++i)
        for (qreal ratio : {window, 6.25}) paintAt(ratio);
    EXPECT_EQ(made, 1);
    InstrumentCache::releaseRatio(6.25);
    // The window's ratio is never dropped, even as a picture's.
    InstrumentCache::holdRatio(window);
    InstrumentCache::releaseRatio(window);
    QTest::qWait(InstrumentCache::ReleasedRatioMs + 100);
    made = 0;
    paintAt(2.75);
    paintAt(window);
    EXPECT_EQ(made, 1);
}

TEST(SegmentCellPainter, CellsDrawnAtHundredsOfRatiosHoldTheMemoryOfAFew) {
    if (!ResidentMemoryIsJudged) GTEST_SKIP() << "resident memory is not judged under AddressSanitizer";
    SegmentCellPainter cells;
    const QRect cell(3, 5, 60, 90);
    // Unbounded, 300 ratios near 6 would hold some 230 MB of pixmaps.
    const long long before = residentBytes();
    for (int i = 0; i < 300; ++i) {
        const qreal ratio = 5.9 + i * 0.0003;
        const int side = int((cell.bottom() + 2) * ratio);
        QImage target(side, side, QImage::Format_RGB32);
        target.setDevicePixelRatio(ratio);
        QPainter painter(&target);
        cells.draw(painter, cell, 0x7f, true, ratio);
    }
    const long long grown = residentBytes() - before;
    EXPECT_LT(grown, 60ll << 20) << grown / 1024 << " kB";
}

} // namespace
