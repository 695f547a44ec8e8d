#pragma once

#include <QtGlobal>

#include <vector>

// A viewer's frames handed to its socket and not yet written out, against
// the bytes the socket has written: when the next frame may go, whether one
// has waited too long, and whether the bytes that wait beyond the last frame
// (pongs and close frames, which Qt writes by itself) have piled up.
class UnsentFrames {
public:
    // A frame is sent only while less than this waits to be sent.
    static constexpr qint64 SendThreshold = 64 * 1024;
    // Bytes a viewer may leave unsent beyond its last frame before it is closed.
    static constexpr qint64 MaxUnsentBytes = 4 * 1024 * 1024;
    // A viewer whose frame has waited this long to be sent loses its place.
    static constexpr int FrameWaitMs = 10000;

    // Whether a frame may go while waiting bytes wait to be written.
    static bool roomForFrame(qint64 waiting) { return waiting <= SendThreshold; }

    // A frame of frameBytes was handed to the socket at nowMs (a steady
    // clock's milliseconds); waiting bytes, its own included, are unsent.
    void sent(qint64 frameBytes, qint64 waiting, qint64 nowMs);
    // The socket wrote bytes more.
    void written(qint64 bytes);
    // Whether a frame has waited FrameWaitMs at nowMs.
    bool stuck(qint64 nowMs) const;
    // Whether waiting bytes are past the allowance beyond the last frame.
    bool overflowing(qint64 waiting) const { return waiting > MaxUnsentBytes + lastFrameBytes_; }

private:
    struct Frame {
        qint64 writtenAt; // the count of bytes written once it is
        qint64 dueMs;
    };
    qint64 written_ = 0;
    std::vector<Frame> frames_; // oldest first
    qint64 lastFrameBytes_ = 0;
};
