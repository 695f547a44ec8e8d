/*
 * Encodes a frame's atlas into its message on a pool of two threads, then stores the bytes, frees
 * the atlas and announces the frame in a call queued back to this object's thread.
 */
#include "FrameEncoders.h"

#include "FrameAtlas.h"
#include "SharedFrames.h"

FrameEncoders::FrameEncoders(QObject* parent) : QObject(parent) { pool_.setMaxThreadCount(2); }

FrameEncoders::~FrameEncoders() { pool_.waitForDone(); }

void FrameEncoders::encode(std::weak_ptr<SharedFrame> frame) {
    ++encodes_;
    pool_.start([this, frame = std::move(frame)] {
        // The GUI thread leaves the atlas and the size alone until the message is in.
        QByteArray message;
        if (const auto kept = frame.lock()) message = kept->atlas->toFrameMessage(kept->pictureSize);
        QMetaObject::invokeMethod(
            this,
            [this, frame, message] {
                // Counted down though the frame may be gone, or full() would in time stay true.
                --encodes_;
                const auto kept = frame.lock();
                if (kept) {
                    kept->message = message;
                    kept->atlas.reset();
                }
                emit encoded(kept);
            },
            Qt::QueuedConnection);
    });
}
