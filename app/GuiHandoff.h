#pragma once

#include <QEvent>
#include <QObject>

#include <memory>

#include "HandoffQueue.h"

// GUI side of the hand-off: installs the queue's waker, which posts this
// object an event, and runs the queued calls when the event arrives. Posted
// events are delivered by every event loop of the GUI thread, nested and
// modal ones included, so hand-offs keep running while a dialog is open.
// Create one after the QApplication, on the GUI thread.
class GuiHandoff : public QObject {
    Q_OBJECT
public:
    explicit GuiHandoff(HandoffQueue& queue, QObject* parent = nullptr);
    ~GuiHandoff() override;

protected:
    bool event(QEvent* e) override;

private:
    struct Target;
    HandoffQueue& queue_;
    std::shared_ptr<Target> target_;
};
