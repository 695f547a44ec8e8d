#include "SoakWindow.h"

#include <QObject>
#include <QProgressBar>
#include <QWidget>

#include <stdexcept>

#include "GuiHandoff.h"
#include "Startup.h"
#include "TForm1.h"
#include "TIdUDPServer.h"
#include "TILAngularGauge.h"
#include "TILSegmentGauge.h"
#include "TILSegmentText.h"

struct SoakWindow::Impl {
    GuiHandoff handoff{THandoffQueue::Main()};
    std::unique_ptr<TForm1> form;
};

SoakWindow::SoakWindow(Observer observer) : impl_(std::make_unique<Impl>()) {
    impl_->form.reset(CreateMainForm());
    TForm1& form = *impl_->form;
    TIdUDPServer& server = *form.IdUDPServer1;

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

    // FormCreate's start, on a free port instead of 4000, so the flood never
    // meets a running copy of the program or another test.
    server.DefaultPort = 0;
    server.SetActive(true);
    if (!server.Active()) throw std::runtime_error("the listener did not start");

    form.show();
}

SoakWindow::~SoakWindow() = default;

std::uint16_t SoakWindow::Port() const { return impl_->form->IdUDPServer1->Binding.Port; }

SoakWindow::Shown SoakWindow::Showing() const {
    const TForm1& form = *impl_->form;
    return {form.ILSegmentText1->Text(),   form.ProgressBar1->value(), form.ILAngularGauge1->Value(),
            form.ILAngularGauge2->Value(), form.ILAngularGauge3->Value(), form.rpmgauge->Value(),
            form.speedgauge->Value()};
}

void SoakWindow::WatchPaints(QObject* filter) {
    for (QWidget* child : impl_->form->findChildren<QWidget*>()) child->installEventFilter(filter);
}

void SoakWindow::Close() { impl_->form->close(); }
