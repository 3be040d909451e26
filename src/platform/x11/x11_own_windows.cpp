// The program's own windows, which the toolkit made on its own connection: the ids are the
// server's, so this backend's connection reaches them too. Every request is synced before the
// call returns: the toolkit's next requests (the map that follows a show) then reach the server
// after it, although they go on another connection.
//
// An id is used only when it is an X window of this process (its _NET_WM_PID): a toolkit drawing
// on another window system (Qt on Wayland beside XWayland) has ids that mean nothing here, and
// might name another client's window.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/x11/x11_internal.h"
#include "platform/x11/x11_platform.h"

namespace tapvane::platform::x11 {

namespace {

// EWMH actions of a _NET_WM_STATE client message.
constexpr long kRemove = 0;
constexpr long kAdd = 1;
// Source indication: an ordinary application.
constexpr long kFromApplication = 1;

// The root window of the screen `w` is on; 0 when `w` is gone.
Window rootOf(Display* dpy, Window w) {
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    const unsigned long errorsBefore = errorCount(dpy);
    if (XGetGeometry(dpy, w, &root, &x, &y, &width, &height, &border, &depth) == 0 ||
        errorCount(dpy) != errorsBefore) {
        return 0;
    }
    return root;
}

// `window`'s X window when it is one of this process's; else 0.
Window ownXWindow(Display* dpy, Atom netWmPid, const OwnWindow& window) {
    const auto w = static_cast<Window>(window.nativeId);
    if (w == 0) {
        return 0;
    }
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const unsigned long errorsBefore = errorCount(dpy);
    bool ours = false;
    if (XGetWindowProperty(dpy, w, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success &&
        data != nullptr) {
        ours = type == XA_CARDINAL && format == 32 && items == 1 &&
               *reinterpret_cast<const long*>(data) == static_cast<long>(getpid());
        XFree(data);
    }
    return ours && errorCount(dpy) == errorsBefore ? w : 0;
}

}  // namespace

// A mapped window: the window manager is asked, and it changes the property itself.
void X11Platform::keepAbove(const OwnWindow& window, bool on) {
    Display* dpy = d_->dpy;
    const Window w = ownXWindow(dpy, d_->atom.netWmPid, window);
    const Window root = w == 0 ? 0 : rootOf(dpy, w);
    if (root == 0) {
        return;
    }
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.format = 32;
    ev.xclient.window = w;
    ev.xclient.message_type = d_->atom.netWmState;
    ev.xclient.data.l[0] = on ? kAdd : kRemove;
    ev.xclient.data.l[1] = static_cast<long>(d_->atom.netWmStateAbove);
    ev.xclient.data.l[2] = 0;
    ev.xclient.data.l[3] = kFromApplication;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    d_->sync(dpy);
}

// Before the map: the window's own _NET_WM_STATE list with ABOVE added or taken out. The toolkit
// keeps the states it finds there when it maps the window.
void X11Platform::keepAboveWhenShown(const OwnWindow& window, bool on) {
    Display* dpy = d_->dpy;
    const Window w = ownXWindow(dpy, d_->atom.netWmPid, window);
    if (w == 0) {
        return;
    }
    std::vector<long> states;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const unsigned long errorsBefore = errorCount(dpy);
    if (XGetWindowProperty(dpy, w, d_->atom.netWmState, 0, 1024, False, XA_ATOM, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr) {
        if (type == XA_ATOM && format == 32) {
            const auto* atoms = reinterpret_cast<const long*>(data);
            states.assign(atoms, atoms + items);
        }
        XFree(data);
    }
    if (errorCount(dpy) != errorsBefore) {
        return;  // the window is gone
    }
    const auto above = static_cast<long>(d_->atom.netWmStateAbove);
    std::erase(states, above);
    if (on) {
        states.push_back(above);
    }
    if (states.empty()) {
        XDeleteProperty(dpy, w, d_->atom.netWmState);
    } else {
        XChangeProperty(dpy, w, d_->atom.netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states.data()),
                        static_cast<int>(states.size()));
    }
    d_->sync(dpy);
}

// The server is asked, not the toolkit: the window manager's report of a move may still wait in
// the toolkit's queue (when a hotkey hides the window right after the user moved it).
std::optional<Point> X11Platform::origin(const OwnWindow& window) {
    Display* dpy = d_->dpy;
    const Window w = ownXWindow(dpy, d_->atom.netWmPid, window);
    const Window root = w == 0 ? 0 : rootOf(dpy, w);
    if (root == 0) {
        return std::nullopt;
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    const unsigned long errorsBefore = errorCount(dpy);
    if (XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child) == 0 ||
        errorCount(dpy) != errorsBefore) {
        return std::nullopt;
    }
    return Point{x, y};
}

void X11Platform::tieToOwner(const OwnWindow& dialog, const OwnWindow& owner) {
    const Window w = ownXWindow(d_->dpy, d_->atom.netWmPid, dialog);
    const Window ownerWindow = ownXWindow(d_->dpy, d_->atom.netWmPid, owner);
    if (w == 0 || ownerWindow == 0) {
        return;
    }
    XSetTransientForHint(d_->dpy, w, ownerWindow);
    d_->sync(d_->dpy);
}

}  // namespace tapvane::platform::x11
