/*
 * Filters the window's UpdateRequest events, passing or swallowing them by the time since the last
 * frame. A swallowed one sets held_, and DeliverHeld() later sends a fresh request in its place,
 * called from aboutToBlock or the fallback timer. Passing and delivering both restart sinceFrame_,
 * from which the next wait counts.
 */
#include "FramePacer.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>

TFramePacer::TFramePacer(QWidget* window) : QObject(window), window_(window) {
    fallback_.setSingleShot(true);
    fallback_.setTimerType(Qt::PreciseTimer);
    connect(&fallback_, &QTimer::timeout, this, [this] {
        if (held_) DeliverHeld();
    });
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { DeliverIfDue(); });
    window_->installEventFilter(this);
}

qint64 TFramePacer::FrameNs() const {
    const QScreen* screen = window_->screen();
    qreal hz = screen ? screen->refreshRate() : 60.0;
    // Written as a negation so that NaN falls back to 60 Hz too. 60 Hz gives 16.7 ms, raised to 29
    // ms below; 24 Hz keeps its 41.7 ms.
    if (!(hz >= 24.0 && hz <= 500.0)) hz = 60.0;
    return std::max(qint64(1e9 / hz), MinFrameNs);
}

bool TFramePacer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::UpdateRequest || delivering_) return false;
    if (held_) return true;  // merged into the request already held
    const qint64 frame = FrameNs();
    const qint64 since = sinceFrame_.isValid() ? sinceFrame_.nsecsElapsed() : frame;
    if (since >= frame) {
        sinceFrame_.start();
        return false;
    }
    // Qt posts no further request until this one is handled, so holding it
    // merges every update until it is delivered.
    held_ = true;
    // Rounded up to whole milliseconds: 10 ms into a 29 ms frame, 19 + 14.5 gives 34 ms.
    fallback_.start(int((frame - since + frame / 2 + 999999) / 1000000));
    return true;
}

void TFramePacer::DeliverIfDue() {
    if (held_ && sinceFrame_.nsecsElapsed() >= FrameNs()) DeliverHeld();
}

void TFramePacer::DeliverHeld() {
    held_ = false;
    fallback_.stop();
    sinceFrame_.start();
    // sendEvent() runs through eventFilter() again, which would hold this request as too early
    // without the flag.
    delivering_ = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window_, &request);
    delivering_ = false;
}
