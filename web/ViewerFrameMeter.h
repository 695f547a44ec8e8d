#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <array>

// A viewer's WebSocket frames counted from their bytes as they arrive,
// before Qt WebSockets parses them: Qt answers pings and takes pongs and
// empty continuations without a word, so only here does every frame count.
// At most MaxFramesPerSecond frames of any kind, and a message in at most
// MaxFragments frames.
class ViewerFrameMeter {
public:
    // A viewer sends one "next" per frame it gets, at most as often as the
    // dashboard repaints, a "scale" now and then and a pong per ping.
    static constexpr int MaxFramesPerSecond = 400;
    // A request is a few bytes: a browser sends it in one frame.
    static constexpr int MaxFragments = 8;

    enum class Verdict { Within, TooManyFrames, TooManyFragments };

    // Reads on: bytes are the stream's next ones, arrived at nowMs (a steady
    // clock's milliseconds). Once past a limit, the verdict stays.
    Verdict read(QByteArrayView bytes, qint64 nowMs);
    Verdict verdict() const { return verdict_; }

private:
    void countFrame(quint8 first, qint64 nowMs);

    std::array<quint8, 14> header_{}; // the longest: 2 + 8 of length + 4 of mask
    int headerRead_ = 0;
    quint64 payloadLeft_ = 0;
    int fragments_ = 0; // of the message under way; 0 between messages
    qint64 windowStart_ = 0;
    int inWindow_ = 0;
    Verdict verdict_ = Verdict::Within;
};
