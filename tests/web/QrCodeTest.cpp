/*
 * Checks an encoded QR code by its structure, without decoding it: finder patterns in three
 * corners, a valid size, and an image that agrees with isDark() at every pixel.
 */
#include "QrCode.h"

#include <gtest/gtest.h>

namespace {

// A finder pattern: a dark 7x7 ring, a light ring, a dark 3x3 centre.
bool finderAt(const QrCode& code, int left, int top) {
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            // Distance from the centre in square rings: 0 and 1 are the dark centre, 2 the light
            // ring, 3 the dark border.
            const int ring = std::max(std::abs(x - 3), std::abs(y - 3));
            if (code.isDark(left + x, top + y) != (ring != 2)) return false;
        }
    return true;
}

TEST(QrCode, FinderPatternsInThreeCornersAndTheImageOfTheSameModules) {
    for (const char* text : {"http://192.168.1.20:8480/", "http://[fe80::1234:5678:9abc:def0]:65535/"}) {
        SCOPED_TRACE(text);
        const QrCode code = QrCode::encode(QString::fromLatin1(text));
        ASSERT_FALSE(code.isNull());
        const int size = code.size();
        // QR sizes run 21, 25, 29 and so on.
        EXPECT_EQ((size - 17) % 4, 0);
        EXPECT_TRUE(finderAt(code, 0, 0));
        EXPECT_TRUE(finderAt(code, size - 7, 0));
        EXPECT_TRUE(finderAt(code, 0, size - 7));
        EXPECT_FALSE(finderAt(code, size - 7, size - 7));
        // Outside the code reads as light; the image loop below relies on it from (-4, -4) on.
        EXPECT_FALSE(code.isDark(-1, 0) || code.isDark(0, size) || code.isDark(size, size - 1));

        const QImage image = code.toImage(4);
        // One pixel per module, with four light ones on each side.
        ASSERT_EQ(image.size(), QSize(size + 8, size + 8));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(image.pixel(x, y), code.isDark(x - 4, y - 4) ? qRgb(0, 0, 0) : qRgb(255, 255, 255))
                    << x << "," << y;
    }
    const QrCode tooLong = QrCode::encode(QString(5000, u'x'));
    EXPECT_TRUE(tooLong.isNull());
    EXPECT_TRUE(tooLong.toImage(4).isNull());
}

} // namespace
