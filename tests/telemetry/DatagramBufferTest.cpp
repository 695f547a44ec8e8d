/*
 * Checks reading a block of bytes piece by piece to its end.
 */
#include <gtest/gtest.h>

#include "DatagramBuffer.h"

TEST(DatagramBuffer, ReadCopiesAtMostWhatRemainsAndAdvances) {
    const std::uint8_t data[5] = {1, 2, 3, 4, 5};
    DatagramBuffer s(data, sizeof data);
    std::uint8_t out[8] = {};
    EXPECT_EQ(s.read(out, 3), 3u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(s.read(out, 8), 2u);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(s.read(out, 8), 0u);
    // Reading moves the position, not the size.
    EXPECT_EQ(s.size(), 5u);
}
