#include "UnsentFrames.h"

#include <gtest/gtest.h>

TEST(UnsentFrames, AFrameIsOutOnceTheBytesBeforeItAndItsOwnAreWritten) {
    UnsentFrames unsent;
    EXPECT_FALSE(unsent.stuck(1'000'000));
    unsent.sent(100, 150, 0); // 50 bytes of a pong before it
    unsent.sent(200, 350, 10);
    struct Step {
        qint64 written;
        qint64 nowMs;
        bool stuck;
    } const steps[] = {
        {0, UnsentFrames::frameWaitMs - 1, false},
        {0, UnsentFrames::frameWaitMs, true},
        {149, UnsentFrames::frameWaitMs, true},   // the first still has a byte to go
        {1, UnsentFrames::frameWaitMs, false},    // out; the second has its own time
        {0, UnsentFrames::frameWaitMs + 10, true},
        {200, UnsentFrames::frameWaitMs + 10, false},
        {0, 10 * UnsentFrames::frameWaitMs, false},
    };
    for (const Step& s : steps) {
        unsent.written(s.written);
        EXPECT_EQ(unsent.stuck(s.nowMs), s.stuck) << "at " << s.nowMs;
    }
}

TEST(UnsentFrames, BytesBeyondTheLastFrameHaveALimitAndFramesGoOnlyBelowTheThreshold) {
    UnsentFrames unsent;
    EXPECT_FALSE(unsent.overflowing(UnsentFrames::maxUnsentBytes));
    EXPECT_TRUE(unsent.overflowing(UnsentFrames::maxUnsentBytes + 1));
    unsent.sent(1000, 1000, 0);
    EXPECT_FALSE(unsent.overflowing(UnsentFrames::maxUnsentBytes + 1000));
    EXPECT_TRUE(unsent.overflowing(UnsentFrames::maxUnsentBytes + 1001));
    EXPECT_TRUE(UnsentFrames::roomForFrame(0));
    EXPECT_TRUE(UnsentFrames::roomForFrame(UnsentFrames::sendThreshold));
    EXPECT_FALSE(UnsentFrames::roomForFrame(UnsentFrames::sendThreshold + 1));
}
