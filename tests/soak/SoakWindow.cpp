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
    HandoffQueue queue;
    GuiHandoff handoff{queue};
    MainWindow window{queue};
    // In place of the window's own listener, which stays inactive: alike but
    // on a free port, so the flood never meets a running copy of the program
    // or another test. Declared last, so it stops first.
    UdpListener listener{queue};
};

SoakWindow::SoakWindow(Observer observer) : impl_(std::make_unique<Impl>()) {
    MainWindow& window = impl_->window;
    UdpListener& listener = impl_->listener;

    // The window's own handler, with the observer looking at each payload
    // first, through a copy that leaves the window's read where it starts.
    listener.setBroadcastEnabled(true);
    listener.setDatagramHandler([&window, observer](DatagramBuffer& payload) {
        DatagramBuffer look = payload;
        std::uint8_t head[4] = {};
        look.read(head, sizeof head);
        observer(head, payload.size());
        window.handleDatagram(payload);
    });
    listener.start();
    if (!listener.isActive()) throw std::runtime_error("the listener did not start");

    window.show();
}

SoakWindow::~SoakWindow() = default;

std::uint16_t SoakWindow::port() const { return impl_->listener.port(); }

SoakWindow::Shown SoakWindow::showing() const {
    const Dashboard& d = *impl_->window.dashboard();
    return {d.gearDisplay()->text(),  d.rpmBar()->value(),    d.rpmDial()->value(),    d.speedDial()->value(),
            d.turboDial()->value(),   d.rpmDigits()->value(), d.speedDigits()->value()};
}

void SoakWindow::watchPaints(QObject* filter) {
    for (QWidget* child : impl_->window.findChildren<QWidget*>()) child->installEventFilter(filter);
}

void SoakWindow::close() {
    impl_->window.close();
    impl_->listener.stop();
}
