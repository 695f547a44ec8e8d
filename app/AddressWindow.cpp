#include "AddressWindow.h"

#include "QrCode.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The QR code at whole logical pixels a module, drawn without smoothing so
// every module keeps sharp edges at any device pixel ratio.
class QrCodeView : public QWidget {
public:
    QrCodeView(const QrCode& code, QWidget* parent) : QWidget(parent) {
        constexpr int quietZone = 4;
        image_ = code.toImage(quietZone);
        const int modules = image_.width();
        const int modulePixels = (AddressWindow::MinimumCodeSide + modules - 1) / modules;
        setFixedSize(modules * modulePixels, modules * modulePixels);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(rect(), image_);
    }

private:
    QImage image_;
};

} // namespace

AddressWindow::AddressWindow(const QList<QUrl>& urls, const QrCode& code, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    // Short enough to show whole in the title bar of a window this narrow;
    // beside the dashboard it needs no "Dashboard" of its own.
    setWindowTitle(tr("On a phone or tablet"));
    // The dashboard keeps the keyboard: its keys stay its own.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Only the dashboard's window ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Narrow enough to stand beside the dashboard on a 1024x768 screen.
    layout->setContentsMargins(8, 8, 8, 8);

    auto* text = new QLabel(urls.size() > 1 ? tr("Open one of these addresses on a phone or tablet on the same "
                                                 "network, or scan the code of the first with its camera:")
                                            : tr("Open this address on a phone or tablet on the same network, "
                                                 "or scan the code with its camera:"),
                            this);
    text->setWordWrap(true);
    layout->addWidget(text);

    QStringList lines;
    for (const QUrl& url : urls) lines.append(url.toString());
    auto* addresses = new QLabel(lines.join(u'\n'), this);
    addresses->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = addresses->font();
    bold.setBold(true);
    addresses->setFont(bold);
    layout->addWidget(addresses);

    if (!code.isNull()) {
        auto* view = new QrCodeView(code, this);
        layout->addWidget(view, 0, Qt::AlignHCenter);
        // The text wraps to the code's width rather than stretching the window.
        text->setFixedWidth(view->width());
    }
}

void AddressWindow::placeBeside(const QRect& frame) {
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    // The dashboard's frame is not known before the window manager has
    // framed it: the gap leaves room for its border and ours.
    constexpr int gap = 12;
    // Sized first: a resize after the move would take the place for the
    // client area's rather than the frame's.
    layout()->activate();
    const QSize size = this->size();
    const int top = qBound(room.top(), frame.top(), qMax(room.top(), room.bottom() - gap - size.height()));
    const QRect right(QPoint(frame.right() + gap, top), size);
    const QRect left(QPoint(frame.left() - gap - size.width(), top), size);
    for (const QRect& place : {right, left}) {
        if (room.contains(place.adjusted(0, 0, gap, gap))) {
            move(place.topLeft());
            return;
        }
    }
}
