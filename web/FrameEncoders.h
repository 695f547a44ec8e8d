#pragma once

#include <QByteArray>
#include <QObject>
#include <QSize>
#include <QThreadPool>

#include <memory>

class FrameAtlas;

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
    // Encodes the frame of atlas, a picture of pictureSize, for viewer. Only
    // a weak reference is held: a viewer that leaves takes its atlas along.
    void encode(quint64 viewer, std::weak_ptr<const FrameAtlas> atlas, QSize pictureSize);

signals:
    // On this object's thread; message is empty when the atlas went first.
    void encoded(quint64 viewer, const QByteArray& message);

private:
    QThreadPool pool_;
    int encodes_ = 0;
};
