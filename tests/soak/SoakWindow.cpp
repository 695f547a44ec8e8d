#include "SoakWindow.h"

#include <QObject>
#include <QWidget>

#include <stdexcept>

#include "GuiHandoff.h"
#include "MainWindow.h"
#include "UdpListener.h"
#include "BarGauge.h"
#include "Dashboard.h"
#include "NeedleGauge.h"
#include "SegmentNumberDisplay.h"
#include "SegmentTextDisplay.h"

struct SoakWindow::Impl {
    GuiHandoff handoff{HandoffQueue::guiThreadQueue()};
    MainWindow window;
};

SoakWindow::SoakWindow(Observer observer) : impl_(std::make_unique<Impl>()) {
    MainWindow& window = impl_->window;
    UdpListener& server = window.listener();

    // The window's own handler, with the observer looking at each payload
    // first and leaving the stream as it found it.
    DatagramHandler handler = server.onDatagram;
    server.onDatagram = [handler, observer](DatagramBuffer& payload) {
        std::uint8_t head[4] = {};
        payload.read(head, sizeof head);
        payload.setPosition(0);
        observer(head, payload.size());
        handler(payload);
    };

    // The program's start, on a free port instead of 4000, so the flood never
    // meets a running copy of the program or another test.
    server.defaultPort = 0;
    server.setActive(true);
    if (!server.isActive()) throw std::runtime_error("the listener did not start");

    window.show();
}

SoakWindow::~SoakWindow() = default;

std::uint16_t SoakWindow::Port() const { return impl_->window.listener().binding.port; }

SoakWindow::Shown SoakWindow::Showing() const {
    const Dashboard& d = *impl_->window.dashboard();
    return {d.gearDisplay()->text(),  d.rpmBar()->value(),    d.rpmDial()->value(),    d.speedDial()->value(),
            d.turboDial()->value(),   d.rpmDigits()->value(), d.speedDigits()->value()};
}

void SoakWindow::WatchPaints(QObject* filter) {
    for (QWidget* child : impl_->window.findChildren<QWidget*>()) child->installEventFilter(filter);
}

void SoakWindow::Close() { impl_->window.close(); }
