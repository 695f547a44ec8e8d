#include "GuiHandoff.h"

#include <QCoreApplication>
#include <QEvent>

#include <atomic>
#include <mutex>

// Shared with the waker, which may run on another thread while this object
// is being destroyed: the lock keeps the object alive for a post under way.
struct GuiHandoff::Target {
    std::mutex lock;
    GuiHandoff* object = nullptr;
    // True while a wake-up event is posted and not yet taken; one is enough,
    // since each event drains every call queued before it is handled.
    std::atomic<bool> posted{false};
};

namespace {

QEvent::Type wakeEventType() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace

GuiHandoff::GuiHandoff(HandoffQueue& queue, QObject* parent)
    : QObject(parent), queue_(queue), target_(std::make_shared<Target>()) {
    target_->object = this;
    std::shared_ptr<Target> target = target_;
    queue_.setWaker([target] {
        if (target->posted.exchange(true)) return;
        std::lock_guard<std::mutex> guard(target->lock);
        if (target->object)
            QCoreApplication::postEvent(target->object, new QEvent(wakeEventType()));
    });
    // Calls queued before the waker existed would otherwise wait for the next one.
    target_->posted = true;
    QCoreApplication::postEvent(this, new QEvent(wakeEventType()));
}

GuiHandoff::~GuiHandoff() {
    queue_.setWaker(nullptr);
    std::lock_guard<std::mutex> guard(target_->lock);
    target_->object = nullptr;
}

bool GuiHandoff::event(QEvent* e) {
    if (e->type() != wakeEventType()) return QObject::event(e);
    // Clear before running: a call queued from here on posts a new event.
    target_->posted = false;
    queue_.runPending();
    return true;
}
