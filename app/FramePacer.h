#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

// Paces a window's repaints to its screen's frame rate, or to MinFrameNs where
// the screen is faster. Instruments call update() for every datagram; Qt
// merges the updates of one event-loop pass, but a steady flow of datagrams
// would still repaint once per datagram, far more often than any screen
// shows. An update request that comes less than a frame after the last
// repaint is held; the dirty regions wait in Qt's repaint manager meanwhile,
// so the next repaint shows the latest readings. A held request is delivered
// when the event loop is about to sleep once the frame is due, so at the
// simulator's pace the repaint rides on a datagram's wake-up instead of a
// timer's; a timer delivers it half a frame later if no datagram comes. Under
// a flood it keeps painting from starving the hand-off. A repaint() that
// comes within a frame of the last is held too, since Qt sends it as an
// update request of the window.
class TFramePacer : public QObject {
public:
    // Watches window, a top-level widget; becomes its child.
    explicit TFramePacer(QWidget* window);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The shortest time between two frames. Needles stay fluid at 30 frames a
    // second, and each frame costs far more than the datagrams it shows (the
    // paint, and the upload to the X server that wakes it): a dashboard beside
    // the simulator must stay light. Just under a multiple of the simulator's
    // 10 ms, so that at 100 datagrams a second every third one brings a frame
    // (33 a second); a little more would make it every fourth (25).
    static constexpr qint64 MinFrameNs = 29'000'000;

private:
    void DeliverIfDue();
    void DeliverHeld();
    qint64 FrameNs() const;

    QWidget* window_;
    QElapsedTimer sinceFrame_;
    QTimer fallback_;
    bool held_ = false;
    bool delivering_ = false;
};
