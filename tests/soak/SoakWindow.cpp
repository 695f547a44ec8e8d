#include "SoakWindow.h"

#include <QObject>
#include <QWidget>

#include <stdexcept>

#include "GuiHandoff.h"
#include "MainWindow.h"
#include "TIdUDPServer.h"
#include "BarGauge.h"
#include "Dashboard.h"
#include "NeedleGauge.h"
#include "SegmentNumberDisplay.h"
#include "SegmentTextDisplay.h"

struct SoakWindow::Impl {
    GuiHandoff handoff{THandoffQueue::Main()};
    MainWindow window;
};

SoakWindow::SoakWindow(Observer observer) : impl_(std::make_unique<Impl>()) {
    MainWindow& window = impl_->window;
    TIdUDPServer& server = window.listener();

    // The window's own handler, with the observer looking at each payload
    // first and leaving the stream as it found it.
    TUDPReadEvent handler = server.OnUDPRead;
    server.OnUDPRead = [handler, observer](TStream& AData) {
        std::uint8_t head[4] = {};
        AData.Read(head, sizeof head);
        AData.SetPosition(0);
        observer(head, AData.Size());
        handler(AData);
    };

    // The program's start, on a free port instead of 4000, so the flood never
    // meets a running copy of the program or another test.
    server.DefaultPort = 0;
    server.SetActive(true);
    if (!server.Active()) throw std::runtime_error("the listener did not start");

    window.show();
}

SoakWindow::~SoakWindow() = default;

std::uint16_t SoakWindow::Port() const { return impl_->window.listener().Binding.Port; }

SoakWindow::Shown SoakWindow::Showing() const {
    const Dashboard& d = *impl_->window.dashboard();
    return {d.gearDisplay()->text(),  d.rpmBar()->value(),    d.rpmDial()->value(),    d.speedDial()->value(),
            d.turboDial()->value(),   d.rpmDigits()->value(), d.speedDigits()->value()};
}

void SoakWindow::WatchPaints(QObject* filter) {
    for (QWidget* child : impl_->window.findChildren<QWidget*>()) child->installEventFilter(filter);
}

void SoakWindow::Close() { impl_->window.close(); }
