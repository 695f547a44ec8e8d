#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include "../ResidentMemory.h"
#include "InstrumentCache.h"
#include "SegmentCellPainter.h"

namespace {

// A browser viewer dragged across many widths asks for a new ratio at each;
// the window and the pictures kept must still find theirs.
TEST(InstrumentCache, KeepsAFewRatiosTheScreensFirstAndTheMostRecentlyUsed) {
    const qreal window = QGuiApplication::primaryScreen()->devicePixelRatio();
    const QSizeF size(20, 10);
    int made = 0;
    const auto paint = [&made](QPainter&) { ++made; };
    QList<InstrumentCache::PlacedPixmap> cache;
    const QPointF none(0, 0);
    InstrumentCache::pixmapAt(cache, size, window, none, paint);
    for (int i = 1; i <= 300; ++i) InstrumentCache::pixmapAt(cache, size, window + 0.5 + i * 0.0002, none, paint);
    EXPECT_LE(cache.size(), InstrumentCache::MaxRatios);
    made = 0;
    EXPECT_EQ(InstrumentCache::pixmapAt(cache, size, window, none, paint).devicePixelRatio(), window);
    EXPECT_EQ(made, 0) << "the window's pixmap was made again";

    // The window and as many pictures as the browser view keeps, painting
    // in turn, never make theirs again.
    const qreal pictures[] = {1.5, 2.25, 3.0, 6.0};
    cache.clear();
    made = 0;
    for (int frame = 0; frame < 10; ++frame) {
        InstrumentCache::pixmapAt(cache, size, window, none, paint);
        for (qreal ratio : pictures) InstrumentCache::pixmapAt(cache, size, ratio, none, paint);
    }
    EXPECT_EQ(made, 5);

    // Painted for another place within a device pixel, the pixmap is made
    // again, moved, and holds the moved size.
    const QPixmap& moved = InstrumentCache::pixmapAt(cache, size, 3.0, QPointF(0.25, 0.5), paint);
    EXPECT_EQ(made, 6);
    EXPECT_EQ(moved.size(), QSize(61, 32));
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
