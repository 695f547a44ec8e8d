/*
 * Notes for each frame the running byte count at which it is fully written.
 */
#include "UnsentFrames.h"

#include <algorithm>

void UnsentFrames::sent(qint64 frameBytes, qint64 waiting, qint64 nowMs) {
    lastFrameBytes_ = frameBytes;
    // With 1000 bytes written and 300 waiting, the frame is out at 1300.
    frames_.push_back({written_ + waiting, nowMs + FrameWaitMs});
}

void UnsentFrames::written(qint64 bytes) {
    written_ += bytes;
    std::erase_if(frames_, [this](const Frame& frame) { return frame.writtenAt <= written_; });
}

bool UnsentFrames::stuck(qint64 nowMs) const { return !frames_.empty() && frames_.front().dueMs <= nowMs; }
