#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>

#include <cstdint>

class QWidget;

// When the next frame may go out, in nanoseconds of a monotonic clock. Frames
// keep the screen's cadence while changes keep coming, so a steady flow of
// readings faster than the screen gives one frame per refresh; a change after
// a quiet spell goes out at once.
class FrameSchedule {
public:
    explicit FrameSchedule(std::int64_t periodNs = 0) : periodNs_(periodNs) {}

    void setPeriodNs(std::int64_t periodNs) { periodNs_ = periodNs; }

    // The earliest time the next frame may go out; at or before now means at once.
    std::int64_t nextFrameAt(std::int64_t nowNs) const;
    // A frame went out at nowNs, at the time nextFrameAt gave or later.
    void frameSent(std::int64_t nowNs);

private:
    std::int64_t periodNs_;
    bool any_ = false;
    std::int64_t lastNs_ = 0;
};

// The frame period for a screen refresh rate in hertz: 60 Hz where the rate is
// unknown or not believable.
std::int64_t framePeriodNs(double refreshHz);

// Paces the repaints of one top-level window to its screen's refresh rate.
// Widgets hand their changed areas here instead of calling update(). Every
// area requested before a frame goes out is painted in that frame, in one
// repaint of the window, from the widgets' latest values: at most once per
// refresh, and after a quiet spell on the event loop's next pass, once the
// code that made the changes has returned.
class FrameClock : public QObject {
    Q_OBJECT
public:
    // The clock of widget's top-level window, made on first use as its child.
    static FrameClock& of(QWidget* widget);

    // Marks area of widget (its own coordinates) for the next frame. A
    // widget's areas of a frame are joined into one rectangle: each rectangle
    // is an image upload and a damage report to the X server, which cost it
    // more than the few pixels a tighter region would spare.
    void request(QWidget* widget, const QRect& area);

signals:
    // A frame has been painted over region, in the window's coordinates.
    void framePainted(const QRegion& region);

private:
    explicit FrameClock(QWidget* window);
    void sendFrame();

    QWidget* window_;
    FrameSchedule schedule_;
    QElapsedTimer clock_;
    QTimer timer_;
    QHash<QWidget*, QPair<QPointer<QWidget>, QRect>> pending_;
};
