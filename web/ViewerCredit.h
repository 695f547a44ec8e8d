#pragma once

#include <QStringView>
#include <QtGlobal>

// A viewer's requests, message by message, under the limits a viewer keeps
// to: "next" grants credit for one frame, at most MaxCredit owed at once;
// "scale" and anything else but "next" at most MaxOthersPerSecond.
class ViewerCredit {
public:
    static constexpr int MaxCredit = 8;
    static constexpr int MaxOthersPerSecond = 20;

    enum class Verdict { Taken, Malformed, TooManyFrames, TooManyRequests };

    // Reads one message that arrived at nowMs (a steady clock's
    // milliseconds). Anything but Taken: the viewer is to be closed, and the
    // message changed nothing.
    Verdict read(QStringView message, qint64 nowMs);
    // A frame is sent: one credit less.
    void takeCredit() { if (credit_ > 0) --credit_; }

    int credit() const { return credit_; }
    // The scale last asked for, on the grid.
    double scale() const { return scale_; }

private:
    int credit_ = 0;
    double scale_ = 1.0;
    qint64 windowStart_ = 0;
    int inWindow_ = 0;
};
