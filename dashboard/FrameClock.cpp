#include "FrameClock.h"

#include <QScreen>
#include <QWidget>

#include <cmath>

std::int64_t FrameSchedule::nextFrameAt(std::int64_t nowNs) const {
    return any_ ? lastNs_ + periodNs_ : nowNs;
}

void FrameSchedule::frameSent(std::int64_t nowNs) {
    // Counted from when the frame was due, not when it went out, so a timer's
    // lateness does not slow the cadence; after a quiet spell, from now.
    const std::int64_t due = lastNs_ + periodNs_;
    lastNs_ = any_ && nowNs - due < periodNs_ ? due : nowNs;
    any_ = true;
}

std::int64_t framePeriodNs(double refreshHz) {
    if (!(refreshHz >= 20.0 && refreshHz <= 1000.0)) refreshHz = 60.0;
    return std::int64_t(std::llround(1e9 / refreshHz));
}

FrameClock& FrameClock::of(QWidget* widget) {
    QWidget* window = widget->window();
    if (auto* clock = window->findChild<FrameClock*>(QString(), Qt::FindDirectChildrenOnly)) return *clock;
    return *new FrameClock(window);
}

FrameClock::FrameClock(QWidget* window) : QObject(window), window_(window) {
    clock_.start();
    timer_.setSingleShot(true);
    // A coarse timer may fire several milliseconds late: a frame late.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &FrameClock::sendFrame);
}

void FrameClock::request(QWidget* widget, const QRect& area) {
    if (area.isEmpty()) return;
    auto& entry = pending_[widget];
    if (entry.first.isNull()) entry.first = widget;
    entry.second |= area;
    if (timer_.isActive()) return; // joins the frame already on its way

    // The window may have moved to a screen with another refresh rate.
    const QScreen* screen = window_->screen();
    schedule_.setPeriodNs(framePeriodNs(screen ? screen->refreshRate() : 0.0));
    const std::int64_t now = clock_.nsecsElapsed();
    const std::int64_t at = schedule_.nextFrameAt(now);
    // Even a frame due now waits for the loop's next pass: the caller may be a
    // datagram handler with more changes to make, and must not paint itself.
    timer_.start(at <= now ? 0 : int((at - now + 999'999) / 1'000'000));
}

void FrameClock::sendFrame() {
    schedule_.frameSent(clock_.nsecsElapsed());
    const auto pending = std::exchange(pending_, {});
    // One repaint of the window over every area: the widgets in it paint in
    // their stacking order from the values they hold now, and the frame is
    // flushed once.
    QRegion region;
    for (const auto& [widget, area] : pending) {
        if (!widget) continue;
        if (widget->window() == window_)
            region += area.translated(widget->mapTo(window_, QPoint(0, 0)));
        else
            widget->update(area); // moved to another window meanwhile
    }
    if (region.isEmpty()) return;
    window_->repaint(region);
    emit framePainted(region);
}
