#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

// Paces a window's repaints to its screen's frame rate. Instruments call
// update() for every datagram; Qt merges the updates of one event-loop pass,
// but a steady flow of datagrams would still repaint once per datagram, far
// more often than any screen shows. An update request that comes less than a
// frame after the last repaint is held; the dirty regions wait in Qt's repaint
// manager meanwhile, so the next repaint shows the latest readings. A held
// request is delivered when the event loop is about to sleep once the frame
// is due, so at the simulator's pace the repaint rides on a datagram's wake-up
// instead of a timer's; a timer delivers it half a frame later if no datagram
// comes. Under a flood it keeps painting from starving the hand-off. A
// repaint() that comes within a frame of the last is held too, since Qt
// sends it as an update request of the window.
class TFramePacer : public QObject {
public:
    // Watches window, a top-level widget; becomes its child.
    explicit TFramePacer(QWidget* window);

    bool eventFilter(QObject* watched, QEvent* event) override;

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
