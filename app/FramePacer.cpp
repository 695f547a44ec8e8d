#include "FramePacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

TFramePacer::TFramePacer(QWidget* window) : QObject(window), window_(window) {
    due_.setSingleShot(true);
    due_.setTimerType(Qt::PreciseTimer);
    connect(&due_, &QTimer::timeout, this, [this] { DeliverHeld(); });
    window_->installEventFilter(this);
}

qint64 TFramePacer::FrameNs() const {
    const QScreen* screen = window_->screen();
    qreal hz = screen ? screen->refreshRate() : 60.0;
    if (!(hz >= 24.0 && hz <= 500.0)) hz = 60.0;
    return qint64(1e9 / hz);
}

bool TFramePacer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::UpdateRequest || delivering_) return false;
    if (due_.isActive()) return true;  // a held request is already waiting for its frame
    const qint64 frame = FrameNs();
    if (!sinceFrame_.isValid() || sinceFrame_.nsecsElapsed() >= frame) {
        sinceFrame_.start();
        return false;
    }
    // Qt posts no further request until this one is handled, so holding it
    // merges every update until the frame is due.
    due_.start(int((frame - sinceFrame_.nsecsElapsed() + 999999) / 1000000));
    return true;
}

void TFramePacer::DeliverHeld() {
    sinceFrame_.start();
    delivering_ = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window_, &request);
    delivering_ = false;
}
