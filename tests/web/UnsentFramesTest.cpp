/*
 * Follows the bytes queued on a connection to tell a viewer that takes its frames from one that
 * does not. sent() notes where a frame ends in the queue and when it was queued, written() moves
 * the queue on, and stuck() judges the oldest frame still unfinished.
 */
#include "UnsentFrames.h"

#include <gtest/gtest.h>

TEST(UnsentFrames, AFrameIsOutOnceTheBytesBeforeItAndItsOwnAreWritten) {
    UnsentFrames unsent;
    EXPECT_FALSE(unsent.stuck(1'000'000));
    // The frame's own bytes, all bytes unsent once it is queued, and the time in ms.
    unsent.sent(100, 150, 0); // 50 bytes of a pong before it
    // 150 still queued and 200 of its own make 350.
    unsent.sent(200, 350, 10);
    struct Step {
        qint64 written;
        qint64 nowMs;
        bool stuck;
    } const steps[] = {
        {0, UnsentFrames::FrameWaitMs - 1, false},
        {0, UnsentFrames::FrameWaitMs, true},
        {149, UnsentFrames::FrameWaitMs, true},   // the first still has a byte to go
        {1, UnsentFrames::FrameWaitMs, false},    // out; the second has its own time
        {0, UnsentFrames::FrameWaitMs + 10, true},
        {200, UnsentFrames::FrameWaitMs + 10, false},
        {0, 10 * UnsentFrames::FrameWaitMs, false},
    };
    // Steps build on each other: 149 + 1 bytes finish the first frame, 200 more the second.
    for (const Step& s : steps) {
        unsent.written(s.written);
        EXPECT_EQ(unsent.stuck(s.nowMs), s.stuck) << "at " << s.nowMs;
    }
}

TEST(UnsentFrames, BytesBeyondTheLastFrameHaveALimitAndFramesGoOnlyBelowTheThreshold) {
    UnsentFrames unsent;
    EXPECT_FALSE(unsent.overflowing(UnsentFrames::MaxUnsentBytes));
    EXPECT_TRUE(unsent.overflowing(UnsentFrames::MaxUnsentBytes + 1));
    unsent.sent(1000, 1000, 0);
    EXPECT_FALSE(unsent.overflowing(UnsentFrames::MaxUnsentBytes + 1000));
    EXPECT_TRUE(unsent.overflowing(UnsentFrames::MaxUnsentBytes + 1001));
    EXPECT_TRUE(UnsentFrames::roomForFrame(0));
    EXPECT_TRUE(UnsentFrames::roomForFrame(UnsentFrames::SendThreshold));
    EXPECT_FALSE(UnsentFrames::roomForFrame(UnsentFrames::SendThreshold + 1));
}
