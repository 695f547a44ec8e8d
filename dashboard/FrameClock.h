#pragma once

#include <QElapsedTimer>
#include <QEvent>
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
class TFrameSchedule {
public:
    explicit TFrameSchedule(std::int64_t periodNs = 0) : periodNs_(periodNs) {}

    std::int64_t PeriodNs() const { return periodNs_; }
    void SetPeriodNs(std::int64_t periodNs) { periodNs_ = periodNs; }

    // The earliest time the next frame may go out; at or before now means at once.
    std::int64_t NextFrameAt(std::int64_t nowNs) const;
    // A frame went out at nowNs, at the time NextFrameAt gave or later.
    void FrameSent(std::int64_t nowNs);

private:
    std::int64_t periodNs_;
    bool any_ = false;
    std::int64_t lastNs_ = 0;
};

// The frame period for a screen refresh rate in hertz: 60 Hz where the rate is
// unknown or not believable.
std::int64_t FramePeriodNs(double refreshHz);

// Paces the repaints of one top-level window to its screen's refresh rate.
// Instruments hand their changed areas here instead of calling update(); at
// most once per frame, and within one frame of the first change, every
// pending area is repainted at once, and the widgets paint their latest
// values.
class TFrameClock : public QObject {
    Q_OBJECT
public:
    // The clock of widget's top-level window, made on first use as its child.
    static TFrameClock& Of(QWidget* widget);

    // Marks area of widget (its own coordinates) for the next frame. A
    // widget's areas of a frame are joined into one rectangle: each rectangle
    // is an image upload and a damage report to the X server, which cost it
    // more than the few pixels a tighter region would spare.
    void Request(QWidget* widget, const QRect& area);

signals:
    // Right after a frame has been painted, with its area in the window's
    // coordinates. Other views of the window follow its frames from here.
    void framePainted(const QRegion& region);

protected:
    bool event(QEvent* event) override;

private:
    explicit TFrameClock(QWidget* window);
    // now: paint at once, from the timer, which spares the event loop a pass
    // for every frame; otherwise on the loop's next pass, since the caller
    // may be a datagram handler that must not paint.
    void SendFrame(bool now);
    static QEvent::Type paintedEventType();

    QWidget* window_;
    TFrameSchedule schedule_;
    QElapsedTimer clock_;
    QTimer timer_;
    QHash<QWidget*, QPair<QPointer<QWidget>, QRect>> pending_;
    QRegion paintedLater_; // of a frame sent through update(), until it has been painted
};
