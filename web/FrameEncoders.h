#pragma once

#include <QObject>
#include <QThreadPool>

#include <memory>

struct SharedFrame;

// Frames encoded to their messages off the GUI thread, a few at a time: a
// large picture takes longer than a frame to encode.
class FrameEncoders : public QObject {
    Q_OBJECT
public:
    // Frames being encoded or waiting for an encoder, all viewers together.
    static constexpr int MaxEncodes = 4;

    explicit FrameEncoders(QObject* parent = nullptr);
    ~FrameEncoders() override; // waits for the encoders

    bool full() const { return encodes_ >= MaxEncodes; }
    bool idle() const { return encodes_ == 0; }
    // Encodes frame's atlas into its message, and lets the atlas go. Only a
    // weak reference is held: viewers that leave take their frame along.
    void encode(std::weak_ptr<SharedFrame> frame);

signals:
    // On this object's thread, once frame has its message; null when the
    // frame went first.
    void encoded(const std::shared_ptr<SharedFrame>& frame);

private:
    QThreadPool pool_;
    int encodes_ = 0;
};
