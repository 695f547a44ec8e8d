#include "X11WindowManager.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

xcb_connection_t* x11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The 32-bit values of a property of the given type, or none when it is
// missing, of another type or the window is gone.
std::vector<std::uint32_t> windowProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                                    xcb_atom_t type) {
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, 4096), nullptr),
        &std::free);
    if (!reply || reply->type != type || reply->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// Motif window manager hints: which fields are given, the functions the
// window manager offers and the decorations it draws.
constexpr std::uint32_t HintsFunctions = 1u << 0;
constexpr std::uint32_t HintsDecorations = 1u << 1;
constexpr std::uint32_t FunctionResize = 1u << 1;
constexpr std::uint32_t FunctionMove = 1u << 2;
constexpr std::uint32_t FunctionMinimize = 1u << 3;
constexpr std::uint32_t FunctionMaximize = 1u << 4;
constexpr std::uint32_t FunctionClose = 1u << 5;
constexpr std::uint32_t DecorationBorder = 1u << 1;
constexpr std::uint32_t DecorationResizeHandles = 1u << 2;
constexpr std::uint32_t DecorationTitle = 1u << 3;
constexpr std::uint32_t DecorationMenu = 1u << 4;
constexpr std::uint32_t DecorationMinimize = 1u << 5;
constexpr std::uint32_t DecorationMaximize = 1u << 6;

void setFrameHints(xcb_connection_t* connection, xcb_window_t window, bool resizable) {
    const xcb_atom_t hints = atom(connection, "_MOTIF_WM_HINTS");
    if (hints == XCB_ATOM_NONE) return;
    const std::uint32_t resize = resizable ? FunctionResize : 0;
    const std::uint32_t handles = resizable ? DecorationResizeHandles : 0;
    // flags, functions, decorations, input mode, status
    const std::uint32_t values[5] = {
        HintsFunctions | HintsDecorations,
        resize | FunctionMove | FunctionMinimize | FunctionMaximize | FunctionClose,
        handles | DecorationBorder | DecorationTitle | DecorationMenu | DecorationMinimize | DecorationMaximize,
        0,
        0,
    };
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, hints, hints, 32, 5, values);
    xcb_flush(connection);
}

// Watches the actions the window manager allows the bordered window, which
// it sets and changes as it reads the frame hints, and gives resizing back
// when maximize is not among them; from then on the window asks for
// resizing at once.
class MaximizeWatch : public QObject, public QAbstractNativeEventFilter {
public:
    MaximizeWatch(QWindow* window, xcb_connection_t* connection)
        : QObject(window), window_(window), connection_(connection),
          allowedActions_(atom(connection, "_NET_WM_ALLOWED_ACTIONS")),
          maximizeAction_(atom(connection, "_NET_WM_ACTION_MAXIMIZE_VERT")) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    // The frame hints for a window about to be mapped.
    void setHints() {
        waiting_ = !refused_;
        setFrameHints(connection_, xcb_window_t(window_->winId()), refused_);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (!waiting_ || type != "xcb_generic_event_t" || window_->flags().testFlag(Qt::FramelessWindowHint))
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
        const auto id = xcb_window_t(window_->winId());
        if (change->window != id || change->atom != allowedActions_ || change->state != XCB_PROPERTY_NEW_VALUE)
            return false;
        const auto allowed = windowProperty(connection_, id, allowedActions_, XCB_ATOM_ATOM);
        if (std::find(allowed.begin(), allowed.end(), maximizeAction_) != allowed.end()) return false;
        waiting_ = false;
        refused_ = true;
        setFrameHints(connection_, id, true);
        return false;
    }

private:
    QWindow* window_;
    xcb_connection_t* connection_;
    xcb_atom_t allowedActions_;
    xcb_atom_t maximizeAction_;
    bool waiting_ = false;
    bool refused_ = false;
};

} // namespace

void offerMaximizeWithoutResizing(QWindow* window) {
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window) return;
    auto* watch = window->findChild<MaximizeWatch*>(QString(), Qt::FindDirectChildrenOnly);
    if (!watch) watch = new MaximizeWatch(window, connection);
    watch->setHints();
}

namespace {

// The root window of window's screen, or none.
xcb_window_t rootWindow(xcb_connection_t* connection, QWindow* window) {
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, xcb_window_t(window->winId())), nullptr),
        &std::free);
    return tree ? tree->root : xcb_window_t(XCB_WINDOW_NONE);
}

bool managerRuns(xcb_connection_t* connection, xcb_window_t root) {
    // A running window manager names a window of its own on the root, which
    // names itself again; a manager that has ended leaves a stale id behind.
    const xcb_atom_t check = atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const auto named = windowProperty(connection, root, check, XCB_ATOM_WINDOW);
    return !named.empty() && windowProperty(connection, named.front(), check, XCB_ATOM_WINDOW) == named;
}

} // namespace

bool x11WindowManagerRuns(QWindow* window) {
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window) return false;
    const xcb_window_t root = rootWindow(connection, window);
    return root != XCB_WINDOW_NONE && managerRuns(connection, root);
}

bool x11WindowManagerShowsFullScreen(QWindow* window) {
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window) return false;
    const xcb_window_t root = rootWindow(connection, window);
    if (root == XCB_WINDOW_NONE || !managerRuns(connection, root)) return false;
    const auto supported = windowProperty(connection, root, atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    const xcb_atom_t fullScreen = atom(connection, "_NET_WM_STATE_FULLSCREEN");
    return std::find(supported.begin(), supported.end(), fullScreen) != supported.end();
}
