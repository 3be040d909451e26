#include "ui/qt/keep_above.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <vector>

#ifdef TAPVANE_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

namespace tapvane::qtui {

namespace {

// Every KeepAbove alive, for anyShownAbove().
std::vector<const KeepAbove*>& instances() {
    static std::vector<const KeepAbove*> all;
    return all;
}

#ifdef TAPVANE_HAVE_XCB

// EWMH actions of a _NET_WM_STATE client message.
constexpr std::uint32_t kRemove = 0;
constexpr std::uint32_t kAdd = 1;
// Source indication: an ordinary application.
constexpr std::uint32_t kFromApplication = 1;

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

struct Atoms {
    xcb_atom_t state = XCB_ATOM_NONE;
    xcb_atom_t above = XCB_ATOM_NONE;
};

// The application has one X11 connection for its lifetime.
const Atoms& atoms(xcb_connection_t* c) {
    static const Atoms a{internAtom(c, "_NET_WM_STATE"), internAtom(c, "_NET_WM_STATE_ABOVE")};
    return a;
}

// Before the map: the window's own _NET_WM_STATE list with ABOVE added or taken out.
void writeStateProperty(xcb_connection_t* c, xcb_window_t window, bool on) {
    const Atoms& a = atoms(c);
    std::vector<xcb_atom_t> states;
    const auto cookie = xcb_get_property(c, 0, window, a.state, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            states.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
    }
    std::erase(states, a.above);
    if (on) {
        states.push_back(a.above);
    }
    if (states.empty()) {
        xcb_delete_property(c, window, a.state);
    } else {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, a.state, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(states.size()), states.data());
    }
    xcb_flush(c);
}

// A mapped window: the window manager is asked, and it changes the property itself.
void askWindowManager(xcb_connection_t* c, xcb_window_t window, bool on) {
    const Atoms& a = atoms(c);
    xcb_window_t root = XCB_WINDOW_NONE;
    if (xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)) {
        root = geometry->root;
        std::free(geometry);
    }
    if (root == XCB_WINDOW_NONE) {
        return;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = a.state;
    message.data.data32[0] = on ? kAdd : kRemove;
    message.data.data32[1] = a.above;
    message.data.data32[2] = 0;
    message.data.data32[3] = kFromApplication;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

#endif

}  // namespace

KeepAbove::KeepAbove(QWidget* window) : QObject(window), window_(window) {
    window_->installEventFilter(this);
    instances().push_back(this);
}

KeepAbove::~KeepAbove() {
    std::erase(instances(), this);
}

bool KeepAbove::anyShownAbove() {
    return std::any_of(instances().begin(), instances().end(),
                       [](const KeepAbove* k) { return k->on_ && k->window_->isVisible(); });
}

void KeepAbove::set(bool on) {
    on_ = on;
#ifdef TAPVANE_HAVE_XCB
    if (xcb_connection_t* c = connection(); c && window_->isVisible()) {
        askWindowManager(c, static_cast<xcb_window_t>(window_->winId()), on);
    }
#endif
}

bool KeepAbove::eventFilter(QObject* watched, QEvent* event) {
#ifdef TAPVANE_HAVE_XCB
    // A spontaneous show is the window coming back from the task bar: it is mapped already
    // and keeps its state.
    if (watched == window_ && event->type() == QEvent::Show && !event->spontaneous()) {
        if (xcb_connection_t* c = connection()) {
            writeStateProperty(c, static_cast<xcb_window_t>(window_->winId()), on_);
        }
    }
#else
    (void)watched;
    (void)event;
#endif
    return false;
}

}  // namespace tapvane::qtui
