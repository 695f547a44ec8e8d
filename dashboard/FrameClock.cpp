#include "FrameClock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaMethod>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <utility>

std::int64_t TFrameSchedule::NextFrameAt(std::int64_t nowNs) const {
    return any_ ? lastNs_ + periodNs_ : nowNs;
}

void TFrameSchedule::FrameSent(std::int64_t nowNs) {
    // Counted from when the frame was due, not when it went out, so a timer's
    // lateness does not slow the cadence; after a quiet spell, from now.
    const std::int64_t due = lastNs_ + periodNs_;
    lastNs_ = any_ && nowNs - due < periodNs_ ? due : nowNs;
    any_ = true;
}

std::int64_t FramePeriodNs(double refreshHz) {
    if (!(refreshHz >= 20.0 && refreshHz <= 1000.0)) refreshHz = 60.0;
    return std::int64_t(std::llround(1e9 / refreshHz));
}

TFrameClock& TFrameClock::Of(QWidget* widget) {
    QWidget* window = widget->window();
    if (auto* clock = window->findChild<TFrameClock*>(QString(), Qt::FindDirectChildrenOnly)) return *clock;
    return *new TFrameClock(window);
}

TFrameClock::TFrameClock(QWidget* window) : QObject(window), window_(window) {
    clock_.start();
    timer_.setSingleShot(true);
    // A coarse timer may fire several milliseconds late: a frame late.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { SendFrame(true); });
}

void TFrameClock::Request(QWidget* widget, const QRect& area) {
    if (area.isEmpty()) return;
    auto& entry = pending_[widget];
    if (entry.first.isNull()) entry.first = widget;
    entry.second |= area;
    if (timer_.isActive()) return;

    // The window may have moved to a screen with another refresh rate.
    const QScreen* screen = window_->screen();
    schedule_.SetPeriodNs(FramePeriodNs(screen ? screen->refreshRate() : 0.0));
    const std::int64_t now = clock_.nsecsElapsed();
    const std::int64_t at = schedule_.NextFrameAt(now);
    if (at <= now) {
        SendFrame(false);
        return;
    }
    timer_.start(int((at - now + 999'999) / 1'000'000));
}

void TFrameClock::SendFrame(bool now) {
    schedule_.FrameSent(clock_.nsecsElapsed());
    auto pending = std::move(pending_);
    pending_.clear();
    if (!now) {
        const bool followed = isSignalConnected(QMetaMethod::fromSignal(&TFrameClock::framePainted));
        for (const auto& [widget, area] : std::as_const(pending)) {
            if (!widget) continue;
            widget->update(area);
            if (followed && widget->window() == window_)
                paintedLater_ += area.translated(widget->mapTo(window_, QPoint(0, 0)));
        }
        // Qt paints updated widgets on a posted event of low priority; one
        // of the same priority posted after it comes after the paint.
        if (!paintedLater_.isEmpty())
            QCoreApplication::postEvent(this, new QEvent(paintedEventType()), Qt::LowEventPriority);
        return;
    }
    // One repaint of the window over every area: the instruments in it are
    // painted in their stacking order, and the frame is flushed once.
    QRegion region;
    for (const auto& [widget, area] : std::as_const(pending)) {
        if (!widget) continue;
        if (widget->window() == window_)
            region += area.translated(widget->mapTo(window_, QPoint(0, 0)));
        else
            widget->update(area); // moved to another window meanwhile
    }
    window_->repaint(region);
    if (!region.isEmpty()) emit framePainted(region);
}

QEvent::Type TFrameClock::paintedEventType() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool TFrameClock::event(QEvent* event) {
    if (event->type() != paintedEventType()) return QObject::event(event);
    if (!paintedLater_.isEmpty()) emit framePainted(std::exchange(paintedLater_, QRegion()));
    return true;
}
