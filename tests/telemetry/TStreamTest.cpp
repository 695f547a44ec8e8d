/*
 * Reads a five-byte stream in steps of 3, 2 and 0 bytes to pin clamping and position.
 */
#include <gtest/gtest.h>

#include "TStream.h"

TEST(TStream, ReadCopiesAtMostWhatRemainsAndAdvances) {
    const std::uint8_t data[5] = {1, 2, 3, 4, 5};
    TStream s(data, sizeof data);
    std::uint8_t out[8] = {};
    EXPECT_EQ(s.Read(out, 3), 3u);
    EXPECT_EQ(s.Position(), 3u);
    EXPECT_EQ(s.Read(out, 8), 2u);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(s.Read(out, 8), 0u);
}
