/*
 * Runs a small real window that records its events, and a second X connection that presses keys as
 * the user. A TargetWindow sets itself up on its own connection, then hands that connection to a
 * reader thread, which appends each recorded event to seen_ under mutex_ and wakes waiters through
 * changed_. The X11Test helpers inject input and read keyboard state through user_, syncing after
 * injected input so that the server has handled it before a test turns to another connection.
 * TearDown undoes what a test left pressed or locked, since the tests share one server.
 */
#include "x11_fixture.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <sstream>

namespace tapvane::x11test {

// Returns once the reader has seen MapNotify, or after five seconds with a failure recorded. If
// the connection fails, window_ stays 0 and no thread starts, which the destructor allows for.
TargetWindow::TargetWindow(const TargetOptions& options) {
    dpy_ = XOpenDisplay(testDisplay().c_str());
    if (dpy_ == nullptr) {
        ADD_FAILURE() << "the target window cannot connect to " << testDisplay();
        return;
    }
    const int screen = DefaultScreen(dpy_);
    const Window parent = options.parent != 0 ? options.parent : RootWindow(dpy_, screen);
    window_ = XCreateSimpleWindow(dpy_, parent, options.x, options.y,
                                  static_cast<unsigned>(options.width),
                                  static_cast<unsigned>(options.height), 0,
                                  BlackPixel(dpy_, screen), WhitePixel(dpy_, screen));
    // Selected before the window is mapped, because StructureNotifyMask is what delivers the
    // MapNotify waited for below. ClientMessage needs no mask here: sent with an empty event mask,
    // it goes to the client that created the window.
    XSelectInput(dpy_, window_,
                 KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
    // Has to precede mapping: the server looks at this flag when the map request arrives to decide
    // whether a window manager may intercept it.
    if (options.overrideRedirect) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        XChangeWindowAttributes(dpy_, window_, CWOverrideRedirect, &attributes);
    }
    if (options.netWmName) {
        XChangeProperty(dpy_, window_, XInternAtom(dpy_, "_NET_WM_NAME", False),
                        XInternAtom(dpy_, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(options.netWmName->data()),
                        static_cast<int>(options.netWmName->size()));
    }
    if (options.wmName) {
        XChangeProperty(dpy_, window_, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(options.wmName->data()),
                        static_cast<int>(options.wmName->size()));
    }
    if (options.deletable) {
        Atom deleteWindow = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(dpy_, window_, &deleteWindow, 1);
    }
    XMapRaised(dpy_, window_);
    XFlush(dpy_);
    // From here until the join in the destructor only the reader thread uses dpy_, so every setup
    // request has to come before this line.
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 5s, [this] { return mapped_; })) {
        ADD_FAILURE() << "the target window was never mapped";
    }
}

TargetWindow::~TargetWindow() {
    // The order matters: the reader must have ended before its connection is closed. It checks
    // stop_ between polls, so an idle reader ends within about 20 ms.
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (dpy_ != nullptr) {
        XDestroyWindow(dpy_, window_);
        XCloseDisplay(dpy_);
    }
}

void TargetWindow::run() {
    while (!stop_) {
        // Drains Xlib's own queue before polling, since events already read off the socket would
        // not make the descriptor readable again.
        while (XPending(dpy_) > 0) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            Seen s;
            s.type = ev.type;
            switch (ev.type) {
                case KeyPress: {
                    char text[32];
                    // Translates with the keymap this client has cached at this moment, so a
                    // mapping changed later does not alter the recorded keysym. The text is
                    // discarded.
                    XLookupString(&ev.xkey, text, sizeof text, &s.keysym, nullptr);
                    s.state = ev.xkey.state;
                    break;
                }
                case ButtonPress:
                case ButtonRelease:
                    s.x = ev.xbutton.x;
                    s.y = ev.xbutton.y;
                    s.xRoot = ev.xbutton.x_root;
                    s.yRoot = ev.xbutton.y_root;
                    s.button = ev.xbutton.button;
                    s.state = ev.xbutton.state;
                    break;
                case ClientMessage:
                    s.messageType = ev.xclient.message_type;
                    std::copy_n(ev.xclient.data.l, 5, s.data);
                    break;
                case MappingNotify:
                    // Refreshes the cached keymap for the key presses that follow. The continue
                    // goes on to the next event, so mapping changes do not appear in seen_.
                    XRefreshKeyboardMapping(&ev.xmapping);
                    continue;
                default:
                    break;
            }
            std::lock_guard lock(mutex_);
            if (ev.type == MapNotify) {
                mapped_ = true;
            }
            s.at = std::chrono::steady_clock::now();
            seen_.push_back(s);
            changed_.notify_all();
        }
        pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
        // The 20 ms timeout bounds how long a quiet connection can delay noticing stop_.
        poll(&p, 1, 20);
    }
}

std::vector<Seen> TargetWindow::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

std::vector<Seen> TargetWindow::seenOfType(int type) const {
    std::vector<Seen> out;
    // Works on the copy that seen() returns, so the reader can go on appending while this filters.
    for (const Seen& s : seen()) {
        if (s.type == type) {
            out.push_back(s);
        }
    }
    return out;
}

bool TargetWindow::waitFor(const std::function<bool(const std::vector<Seen>&)>& done,
                           std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate runs with mutex_ held, so it must not call seen() or seenOfType(), which would
    // lock the same mutex again. It is checked before the first wait, so events that already
    // arrived count.
    return changed_.wait_for(lock, timeout, [&] { return done(seen_); });
}

bool TargetWindow::waitForCount(int type, std::size_t count,
                                std::chrono::milliseconds timeout) const {
    return waitFor(
        [&](const std::vector<Seen>& seen) {
            // Counts from the window's creation, not from this call: with two matching events
            // already recorded, a count of 2 succeeds at once and a count of 3 waits for one more.
            return static_cast<std::size_t>(std::count_if(
                       seen.begin(), seen.end(), [&](const Seen& s) { return s.type == type; })) >=
                   count;
        },
        timeout);
}

void X11Test::SetUp() {
    user_ = XOpenDisplay(testDisplay().c_str());
    ASSERT_NE(user_, nullptr);
    std::string whyNot;
    platform_ = platform::x11::X11Platform::open(&whyNot);
    ASSERT_TRUE(platform_) << whyNot;
}

namespace {

// The first slave keyboard whose name does or does not (xtest) contain "XTEST", opened.
XDevice* openKeyboardDevice(Display* d, bool xtest) {
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(d, XIAllDevices, &count);
    int id = -1;
    for (int i = 0; i < count && id < 0; ++i) {
        // Master keyboards are passed over. The comparison serves both searches: with xtest false,
        // a name without "XTEST" gives false == false and matches.
        if (info[i].use == XISlaveKeyboard &&
            (std::string(info[i].name).find("XTEST") != std::string::npos) == xtest) {
            id = info[i].deviceid;
        }
    }
    XIFreeDeviceInfo(info);
    return id < 0 ? nullptr : XOpenDevice(d, static_cast<XID>(id));
}

}  // namespace

void X11Test::keyboardKey(KeySym sym, bool down) {
    XDevice* device = openKeyboardDevice(user_, false);
    ASSERT_NE(device, nullptr) << "the server has no keyboard device of its own";
    const KeyCode code = keycode(sym);
    XTestFakeDeviceKeyEvent(user_, device, code, down ? True : False, nullptr, 0, CurrentTime);
    XCloseDevice(user_, device);
    XSync(user_, False);
    // Erasing before adding keeps each keycode at most once: two presses and one release leave the
    // list without it.
    std::erase(keyboardKeysDown_, code);
    if (down) {
        keyboardKeysDown_.push_back(code);
    }
}

std::vector<int> X11Test::xtestKeysDown() const {
    std::vector<int> down;
    XDevice* device = openKeyboardDevice(user_, true);
    if (device == nullptr) {
        return down;
    }
    XDeviceState* state = XQueryDeviceState(user_, device);
    const XInputClass* c = state != nullptr ? state->data : nullptr;
    for (int i = 0; state != nullptr && i < state->num_classes; ++i) {
        if (c->c_class == KeyClass) {
            const auto* keys = reinterpret_cast<const XKeyState*>(c);
            for (int code = 0; code < keys->num_keys && code < 256; ++code) {
                // One bit per keycode, lowest bit first: keycode 50 is bit 2 of byte 6.
                if ((keys->keys[code / 8] >> (code % 8)) & 1) {
                    down.push_back(code);
                }
            }
        }
        // The classes are packed one after another with differing sizes, so the step is each one's
        // own length in bytes, taken for classes other than keys too.
        c = reinterpret_cast<const XInputClass*>(reinterpret_cast<const char*>(c) + c->length);
    }
    if (state != nullptr) {
        XFreeDeviceState(state);
    }
    XCloseDevice(user_, device);
    return down;
}

void X11Test::TearDown() {
    // The backend goes first, so it is no longer running when the releases below are sent.
    // GoogleTest also calls TearDown after a failed SetUp, hence the null check that follows.
    platform_.reset();
    if (user_ == nullptr) {
        return;
    }
    // Iterates over a copy because keyboardKey erases from keyboardKeysDown_, which would
    // invalidate the loop's iterators.
    for (KeyCode code : std::vector<KeyCode>(keyboardKeysDown_)) {
        const KeySym sym = XkbKeycodeToKeysym(user_, code, 0, 0);
        keyboardKey(sym, false);
    }
    // Whatever the server still reports as down is then released through XTEST.
    char keys[32];
    XQueryKeymap(user_, keys);
    for (int code = 0; code < 256; ++code) {
        if ((keys[code / 8] >> (code % 8)) & 1) {
            XTestFakeKeyEvent(user_, static_cast<unsigned>(code), False, CurrentTime);
        }
    }
    // Releasing keys does not clear a lock such as Caps Lock. The mask 0xff selects all eight
    // modifiers and the value 0 unlocks them.
    XkbLockModifiers(user_, XkbUseCoreKbd, 0xff, 0);
    XSync(user_, False);
    XCloseDisplay(user_);
}

KeyCode X11Test::keycode(KeySym sym) const {
    const KeyCode code = XKeysymToKeycode(user_, sym);
    // EXPECT rather than ASSERT, which cannot be used in a function returning a value. A keysym
    // without a key fails the test but still returns 0 to the caller.
    EXPECT_NE(code, 0) << "no key for keysym " << XKeysymToString(sym);
    return code;
}

void X11Test::userKey(KeySym sym, bool down) {
    XTestFakeKeyEvent(user_, keycode(sym), down ? True : False, CurrentTime);
    XSync(user_, False);
}

void X11Test::focus(Window w) {
    // The window must be viewable or the server answers with an error; a TargetWindow is mapped by
    // the time its constructor succeeds.
    XSetInputFocus(user_, w, RevertToPointerRoot, CurrentTime);
    XSync(user_, False);
}

std::vector<KeySym> X11Test::keyboardMapping() const {
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(user_, &minCode, &maxCode);
    int perCode = 0;
    KeySym* syms =
        XGetKeyboardMapping(user_, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    // Each keycode has perCode consecutive entries, so column i of a code is at (code - minCode) *
    // perCode + i. With codes 8 to 255 and 7 columns that makes 248 * 7 = 1736 entries.
    std::vector<KeySym> out(syms, syms + (maxCode - minCode + 1) * perCode);
    XFree(syms);
    return out;
}

std::string X11Test::xkbKeys() const {
    XkbDescPtr xkb = XkbGetMap(user_, XkbAllMapComponentsMask, XkbUseCoreKbd);
    if (xkb == nullptr) {
        ADD_FAILURE() << "XkbGetMap failed";
        return {};
    }
    std::ostringstream out;
    for (int key = xkb->min_key_code; key <= xkb->max_key_code; ++key) {
        const XkbSymMapRec& map = xkb->map->key_sym_map[key];
        // The int{} conversions make byte-sized fields print as numbers; streamed directly they
        // would come out as characters.
        out << key << ": group info " << int{map.group_info} << " width " << int{map.width}
            << " types";
        for (int g = 0; g < XkbNumKbdGroups; ++g) {
            out << ' ' << int{map.kt_index[g]};
        }
        out << " syms";
        for (int i = 0; i < XkbKeyNumSyms(xkb, key); ++i) {
            out << ' ' << XkbKeySymsPtr(xkb, key)[i];
        }
        out << " actions";
        if (XkbKeyHasActions(xkb, key)) {
            for (int i = 0; i < XkbKeyNumActions(xkb, key); ++i) {
                // XkbAction is a union whose layout depends on the action's type, so its raw bytes
                // are printed, which covers every type alike.
                const auto* bytes =
                    reinterpret_cast<const unsigned char*>(&XkbKeyActionsPtr(xkb, key)[i]);
                for (std::size_t b = 0; b < sizeof(XkbAction); ++b) {
                    out << ' ' << int{bytes[b]};
                }
            }
        }
        out << " behavior " << int{xkb->server->behaviors[key].type} << '/'
            << int{xkb->server->behaviors[key].data} << " explicit "
            << int{xkb->server->c_explicit[key]} << " modmap " << int{xkb->map->modmap[key]}
            << " vmodmap " << xkb->server->vmodmap[key] << '\n';
    }
    // With True as the last argument the whole description is freed and the component mask of 0 is
    // ignored.
    XkbFreeKeyboard(xkb, 0, True);
    return out.str();
}

bool X11Test::anyKeyDown() const {
    char keys[32];
    XQueryKeymap(user_, keys);
    // The 32 bytes hold one bit for each of 256 keycodes, so any nonzero byte means at least one
    // key is down.
    return std::any_of(std::begin(keys), std::end(keys), [](char c) { return c != 0; });
}

}  // namespace tapvane::x11test
