#include "FrameEncoders.h"

#include "FrameAtlas.h"

FrameEncoders::FrameEncoders(QObject* parent) : QObject(parent) { pool_.setMaxThreadCount(2); }

FrameEncoders::~FrameEncoders() { pool_.waitForDone(); }

void FrameEncoders::encode(quint64 viewer, std::weak_ptr<const FrameAtlas> atlas, QSize pictureSize) {
    ++encodes_;
    pool_.start([this, viewer, atlas = std::move(atlas), pictureSize] {
        QByteArray message;
        if (const auto kept = atlas.lock()) message = kept->toFrameMessage(pictureSize);
        QMetaObject::invokeMethod(
            this,
            [this, viewer, message] {
                --encodes_;
                emit encoded(viewer, message);
            },
            Qt::QueuedConnection);
    });
}
