/*
 * Finds client windows by title and asks them to close, reading what it needs from window
 * properties. A title search walks the window manager's client list, or the window tree when that
 * list can't be read, and compares each window's title as UTF-8. A close request picks the
 * gentlest route on offer: a message to the client itself, else one to the window manager through
 * the root window. Property reads go through one helper that copies Xlib's buffer and frees it, so
 * callers hold no Xlib memory.
 */
#include "platform/x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/x11_internal.h"

namespace tapvane::platform::x11 {

// ---- window properties -------------------------------------------------------------------------

namespace {

// The item count is in units of the format, not in bytes: on a system with 8-byte longs, 3 items
// of format 32 fill 24 bytes.
struct Property {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    std::vector<unsigned char> bytes;  // format 8: the bytes; format 32: longs, as Xlib gives them
};

std::optional<Property> readProperty(Display* dpy, Window w, Atom name) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Titles and client lists are small; a quarter megabyte is far more than any of them.
    if (XGetWindowProperty(dpy, w, name, 0, 65536, False, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success) {
        return std::nullopt;
    }
    // A property the window lacks still makes the call return Success, with type None (0), so
    // absence has to be told from the type.
    if (type == 0) {
        if (data != nullptr) {
            XFree(data);
        }
        return std::nullopt;
    }
    Property p;
    p.type = type;
    p.format = format;
    p.items = items;
    // Xlib hands format 32 items over as C longs even where a long has 64 bits, so the size to
    // copy can't be taken as format / 8.
    const std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    if (data != nullptr) {
        p.bytes.assign(data, data + items * unit);
        XFree(data);
    }
    return p;
}

// Any format other than 32 gives an empty list, so callers that loop over the result need no check
// of their own.
std::vector<long> longsOf(const Property& p) {
    std::vector<long> out(p.format == 32 ? p.items : 0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::copy_n(p.bytes.data() + i * sizeof(long), sizeof(long),
                    reinterpret_cast<unsigned char*>(&out[i]));
    }
    return out;
}

std::string latin1ToUtf8(const std::vector<unsigned char>& bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            // Code points 0x80 to 0xFF take two bytes: 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80
            // | 0x29).
            out += static_cast<char>(0xc0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3f));
        }
    }
    return out;
}

}  // namespace

std::string X11Platform::Impl::titleOf(Window w) {
    // An empty title here counts as an answer: the older property is read only when this one is
    // absent or not made of bytes.
    if (auto p = readProperty(dpy, w, atom.netWmName); p && p->format == 8) {
        return std::string(p->bytes.begin(), p->bytes.end());
    }
    auto p = readProperty(dpy, w, XA_WM_NAME);
    if (!p || p->format != 8) {
        return {};
    }
    if (p->type == atom.utf8String) {
        return std::string(p->bytes.begin(), p->bytes.end());
    }
    if (p->type == atom.compoundText) {
        XTextProperty text{p->bytes.data(), p->type, p->format, p->items};
        char** list = nullptr;
        int count = 0;
        std::string out;
        // A positive result counts characters that could not be converted, and the text is still
        // usable; only negative values are errors. Just the first string of the list becomes the
        // title.
        if (Xutf8TextPropertyToTextList(dpy, &text, &list, &count) >= Success && count > 0) {
            out = list[0];
        }
        if (list != nullptr) {
            XFreeStringList(list);
        }
        return out;
    }
    return latin1ToUtf8(p->bytes);
}

// Tests presence only, so a window whose title is empty still counts as having one.
bool X11Platform::Impl::hasTitle(Window w) {
    return readProperty(dpy, w, atom.netWmName).has_value() ||
           readProperty(dpy, w, XA_WM_NAME).has_value();
}

std::vector<Window> X11Platform::Impl::children(Window w) {
    Window rootReturn = 0;
    Window parent = 0;
    Window* kids = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (XQueryTree(dpy, w, &rootReturn, &parent, &kids, &count) != 0 && kids != nullptr) {
        out.assign(kids, kids + count);
    }
    if (kids != nullptr) {
        XFree(kids);
    }
    return out;
}

std::vector<Window> X11Platform::Impl::topLevelClients() {
    // A list that exists but is empty is final; the tree is searched only when the property is
    // missing or of another format.
    if (auto list = readProperty(dpy, root, atom.netClientList); list && list->format == 32) {
        std::vector<Window> out;
        for (long id : longsOf(*list)) {
            out.push_back(static_cast<Window>(id));
        }
        return out;
    }
    // No EWMH window manager: the root's children are the top-level windows. A frame of an
    // older reparenting manager has no title of its own; its client is the child carrying
    // WM_STATE.
    std::vector<Window> out;
    for (Window w : children(root)) {
        if (hasTitle(w)) {
            out.push_back(w);
            continue;
        }
        for (Window inner : children(w)) {
            if (readProperty(dpy, inner, atom.wmState)) {
                out.push_back(inner);
            }
        }
    }
    return out;
}

bool X11Platform::Impl::windowManagerSupports(Atom feature) {
    auto supported = readProperty(dpy, root, atom.netSupported);
    if (!supported) {
        return false;
    }
    for (long a : longsOf(*supported)) {
        if (static_cast<Atom>(a) == feature) {
            return true;
        }
    }
    return false;
}

// ---- Windows -----------------------------------------------------------------------------------

std::optional<WindowId> X11Platform::findByTitle(const std::string& title) {
    // The match is exact, byte for byte, and the first window in list order wins when several
    // share a title.
    for (Window w : d_->topLevelClients()) {
        if (d_->titleOf(w) == title) {
            return static_cast<WindowId>(w);
        }
    }
    return std::nullopt;
}

bool X11Platform::requestClose(WindowId id) {
    Display* dpy = d_->dpy;
    const Window w = static_cast<Window>(id);
    XWindowAttributes attributes;
    // The id may name a window that is gone by now. The attribute request waits for the server's
    // reply, so a changed error count shows that before anything is sent.
    const unsigned long errorsBefore = errorCount(dpy);
    if (w == 0 || XGetWindowAttributes(dpy, w, &attributes) == 0 ||
        errorCount(dpy) != errorsBefore) {
        return false;
    }

    bool deletable = false;
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(dpy, w, &protocols, &count) != 0) {
        deletable =
            std::find(protocols, protocols + count, d_->atom.wmDeleteWindow) != protocols + count;
        XFree(protocols);
    }

    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.format = 32;
    if (deletable) {
        ev.xclient.window = w;
        ev.xclient.message_type = d_->atom.wmProtocols;
        ev.xclient.data.l[0] = static_cast<long>(d_->atom.wmDeleteWindow);
        ev.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        XSendEvent(dpy, w, False, NoEventMask, &ev);
        return d_->sync(dpy);
    }
    if (d_->windowManagerSupports(d_->atom.netCloseWindow)) {
        ev.xclient.window = w;
        ev.xclient.message_type = d_->atom.netCloseWindow;
        ev.xclient.data.l[0] = CurrentTime;
        ev.xclient.data.l[1] = 2;  // source indication: a pager or other tool acting for the user
        // Sent to the root with these masks, the event reaches the window manager; the window
        // field names the one to close.
        XSendEvent(dpy, d_->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        return d_->sync(dpy);
    }
    return false;
}

}  // namespace tapvane::platform::x11
