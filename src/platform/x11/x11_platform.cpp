#include "platform/x11/x11_platform.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>

#include "model/key_table.h"
#include "platform/x11/x11_internal.h"

namespace tapvane::platform::x11 {

// ---- construction ------------------------------------------------------------------------------

namespace {

// XWayland: newer servers say so with an extension of that name; older ones (22.1, Debian 12's)
// only through the input devices they make for the compositor's seat.
bool isXWaylandServer(Display* dpy) {
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (XQueryExtension(dpy, "XWAYLAND", &opcode, &event, &error)) {
        return true;
    }
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(dpy, XIAllDevices, &count);
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
        found = devices[i].name != nullptr &&
                std::string_view(devices[i].name).starts_with("xwayland-");
    }
    if (devices != nullptr) {
        XIFreeDeviceInfo(devices);
    }
    return found;
}

}  // namespace

std::unique_ptr<X11Platform> X11Platform::open(std::string* whyNot,
                                               const std::string& displayName) {
    auto fail = [&](std::string reason) -> std::unique_ptr<X11Platform> {
        if (whyNot != nullptr) {
            *whyNot = std::move(reason);
        }
        return nullptr;
    };

    std::string name = displayName;
    if (name.empty()) {
        const char* env = std::getenv("DISPLAY");
        name = env != nullptr ? env : "";
    }
    if (name.empty()) {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (wayland != nullptr && *wayland != '\0') {
            return fail("DISPLAY is not set: this is a Wayland session without XWayland");
        }
        return fail("DISPLAY is not set: there is no X11 session");
    }

    auto impl = std::make_unique<Impl>();
    impl->dpy = XOpenDisplay(name.c_str());
    if (impl->dpy == nullptr) {
        return fail("cannot open the X display \"" + name + "\"");
    }
    watchErrors(impl->dpy);
    impl->events = XOpenDisplay(name.c_str());
    if (impl->events == nullptr) {
        return fail("cannot open a second connection to the X display \"" + name + "\"");
    }
    watchErrors(impl->events);
    impl->root = DefaultRootWindow(impl->dpy);

    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(impl->dpy, &event, &error, &major, &minor)) {
        return fail("the X server has no XTEST extension, so clicks and keys cannot be made");
    }
    // Injected input keeps flowing while another client grabs the server.
    XTestGrabControl(impl->dpy, True);

    int opcode = 0;
    if (!XQueryExtension(impl->events, "XInputExtension", &opcode, &event, &error)) {
        return fail("the X server has no XInput extension, so global hotkeys cannot be seen");
    }
    // 2.1 and later deliver raw events to every client that asks, grab or no grab.
    major = 2;
    minor = 2;
    if (XIQueryVersion(impl->events, &major, &minor) != Success || major < 2) {
        return fail("the X server has no XInput 2, so global hotkeys cannot be seen");
    }
    impl->xiOpcode = opcode;
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_RawKeyPress);
    XISetMask(mask, XI_RawKeyRelease);
    XISetMask(mask, XI_RawMotion);
    XIEventMask selection{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
    XISelectEvents(impl->events, DefaultRootWindow(impl->events), &selection, 1);
    if (!impl->sync(impl->events)) {
        return fail("the X server refused to report raw key events");
    }

    // An XKB client hears of keymap changes only when it asks; a core client always does.
    int xkbOpcode = 0;
    int xkbError = 0;
    int xkbMajor = XkbMajorVersion;
    int xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(impl->dpy, &xkbOpcode, &impl->xkbEventBase, &xkbError, &xkbMajor,
                          &xkbMinor)) {
        const unsigned int changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(impl->dpy, XkbUseCoreKbd, changes, changes);
    } else {
        impl->xkbEventBase = -1;
    }

    impl->xwayland = isXWaylandServer(impl->dpy);
    impl->openWakeFd();

    const char* names[] = {"_NET_CLIENT_LIST",  "_NET_WM_NAME",   "UTF8_STRING",
                           "COMPOUND_TEXT",     "WM_PROTOCOLS",   "WM_DELETE_WINDOW",
                           "_NET_CLOSE_WINDOW", "_NET_SUPPORTED", "WM_STATE",
                           "_NET_WM_STATE",     "_NET_WM_STATE_ABOVE", "_NET_WM_PID"};
    Atom atoms[std::size(names)] = {};
    XInternAtoms(impl->dpy, const_cast<char**>(names), static_cast<int>(std::size(names)), False,
                 atoms);
    impl->atom = {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4],  atoms[5],
                  atoms[6], atoms[7], atoms[8], atoms[9], atoms[10], atoms[11]};

    impl->rebuildVkTable();
    auto platform = std::unique_ptr<X11Platform>(new X11Platform(std::move(impl)));
    // Keys held already (a modifier kept down while the program starts) are known from here on,
    // also to a reading that takes no query.
    platform->refresh();
    return platform;
}

X11Platform::X11Platform(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}

X11Platform::~X11Platform() = default;

X11Platform::Impl::~Impl() {
    closeLoans();
    for (Display* d : {events, dpy}) {
        if (d != nullptr) {
            XCloseDisplay(d);
            unwatchErrors(d);
        }
    }
}

bool X11Platform::isXWayland() const {
    return d_->xwayland;
}

// ---- KeyState ----------------------------------------------------------------------------------

void X11Platform::Impl::noteIfMappingChange(XEvent& ev) {
    if (ev.type == MappingNotify) {
        XRefreshKeyboardMapping(&ev.xmapping);
        if (ev.xmapping.request == MappingKeyboard || ev.xmapping.request == MappingModifier) {
            vkTableStale = true;
        }
    } else if (xkbEventBase >= 0 && ev.type == xkbEventBase) {
        vkTableStale = true;
    }
}

void X11Platform::Impl::rebuildVkTable() {
    for (auto& codes : codesOfVk) {
        codes.clear();
    }
    const KeyboardMap map = readKeyboardMap(dpy);
    // Group 1 first: with several layouts a letter may sit on other keys in other groups,
    // and the keys that count are those of the first layout. Other columns only fill in
    // keys the first group lacks (a first layout without Latin letters, say).
    for (int pass = 0; pass < 2; ++pass) {
        std::array<bool, 256> hadCodes{};
        for (int vk = 0; vk < 256; ++vk) {
            hadCodes[vk] = !codesOfVk[vk].empty();
        }
        for (int code = map.minCode; code <= map.maxCode; ++code) {
            const int from = pass == 0 ? 0 : 2;
            const int to = pass == 0 ? std::min(2, map.perCode) : map.perCode;
            for (int col = from; col < to; ++col) {
                const int vk = virtualKeyOf(map.at(code, col));
                if (vk == 0 || hadCodes[vk]) {
                    continue;
                }
                auto& codes = codesOfVk[vk];
                if (std::find(codes.begin(), codes.end(), code) == codes.end()) {
                    codes.push_back(static_cast<KeyCode>(code));
                }
            }
        }
    }
    readModifierCodes();
    vkTableStale = false;
}

X11Platform::Impl::Activity X11Platform::Impl::drainEvents(unsigned long beforeRequest) {
    Activity seen;
    while (beforeRequest != 0 ? XEventsQueued(events, QueuedAlready) > 0 : XPending(events) > 0) {
        XEvent ev;
        if (beforeRequest != 0) {
            // An event's serial is that of the last request the server had handled when it sent
            // the event: from `beforeRequest` on, the event came after that request's reply.
            XPeekEvent(events, &ev);
            if (static_cast<long>(ev.xany.serial - beforeRequest) >= 0) {
                break;
            }
        }
        XNextEvent(events, &ev);
        if (ev.type != GenericEvent || ev.xcookie.extension != xiOpcode) {
            continue;
        }
        if (ev.xcookie.evtype == XI_RawMotion) {
            seen.pointerMoved = true;
            continue;
        }
        if (ev.xcookie.evtype != XI_RawKeyPress && ev.xcookie.evtype != XI_RawKeyRelease) {
            continue;
        }
        if (!XGetEventData(events, &ev.xcookie)) {
            continue;
        }
        const auto* raw = static_cast<const XIRawEvent*>(ev.xcookie.data);
        const int code = raw->detail;
        if (code > 0 && code < 256) {
            if (ev.xcookie.evtype == XI_RawKeyRelease) {
                heldByEvents.reset(static_cast<std::size_t>(code));
                live.reset(static_cast<std::size_t>(code));
                noteRelease(static_cast<KeyCode>(code));
            } else {
                seen.keyWentDown = true;
                if (ownPresses[code] > 0) {
                    --ownPresses[code];
                } else if (!heldByEvents.test(static_cast<std::size_t>(code))) {
                    // The chord as it is at this press; the first press of a reading counts.
                    if (!pressing.test(static_cast<std::size_t>(code))) {
                        pressingMods[static_cast<std::size_t>(code)] = {
                            heldForChord(vk::kCtrl), heldForChord(vk::kShift)};
                    }
                    pressing.set(static_cast<std::size_t>(code));
                }
                live.set(static_cast<std::size_t>(code));
                heldByEvents.set(static_cast<std::size_t>(code));
            }
        }
        XFreeEventData(events, &ev.xcookie);
    }
    return seen;
}

void X11Platform::refresh() {
    bool pointerMoved = false;
    if (!d_->liveIsCurrent) {
        // The reply comes after the raw events of every key change the reading includes; they
        // are all queued once it is here. They are applied first, in their order, so each
        // press sees the modifiers of its moment; then the reply, so a missed release cannot
        // leave a key down for longer than one reading; then whatever came after the reply.
        std::array<char, 32> keys{};
        const unsigned long query = NextRequest(d_->events);
        XQueryKeymap(d_->events, keys.data());
        pointerMoved = d_->drainEvents(query).pointerMoved;
        for (std::size_t code = 0; code < d_->live.size(); ++code) {
            d_->live.set(code, ((keys[code / 8] >> (code % 8)) & 1) != 0);
        }
    }
    d_->liveIsCurrent = false;
    if ((d_->drainEvents().pointerMoved || pointerMoved) && d_->moved) {
        d_->moved();
    }
    d_->pressed = d_->pressing;
    d_->pressedMods = d_->pressingMods;
    d_->pressing.reset();
    d_->down = d_->live | d_->pressed;
    // The only events this connection gets are those telling of mapping changes.
    while (XPending(d_->dpy) > 0) {
        XEvent ev;
        XNextEvent(d_->dpy, &ev);
        d_->noteIfMappingChange(ev);
    }
    if (d_->vkTableStale) {
        d_->rebuildVkTable();
    }
}

bool X11Platform::isDown(int vk) const {
    if (vk < 0 || vk >= 256) {
        return false;
    }
    for (KeyCode code : d_->codesOfVk[static_cast<std::size_t>(vk)]) {
        if (d_->keyBit(code)) {
            return true;
        }
    }
    return false;
}

bool X11Platform::wentDown(int vk) const {
    if (vk < 0 || vk >= 256) {
        return false;
    }
    for (KeyCode code : d_->codesOfVk[static_cast<std::size_t>(vk)]) {
        if (d_->pressed.test(code)) {
            return true;
        }
    }
    return false;
}

PressModifiers X11Platform::modifiersAtPress(int vk) const {
    if (vk < 0 || vk >= 256) {
        return {};
    }
    for (KeyCode code : d_->codesOfVk[static_cast<std::size_t>(vk)]) {
        if (d_->pressed.test(code)) {
            return d_->pressedMods[code];
        }
    }
    return {};
}

bool X11Platform::anyDown() const {
    return d_->down.any();
}

void X11Platform::onKeyActivity(std::function<void()> wake) {
    d_->wake = std::move(wake);
}

int X11Platform::connectionFd() const {
    return d_->wakeFd >= 0 ? d_->wakeFd : ConnectionNumber(d_->events);
}

bool X11Platform::onPointerMotion(std::function<void()> moved) {
    d_->moved = std::move(moved);
    return true;
}

void X11Platform::processEvents() {
    const Impl::Activity seen = d_->drainEvents();
    d_->tidyLoans(seen.keyWentDown);
    if (seen.keyWentDown && d_->wake) {
        // The queue has just been read to its end: the woken poll's first reading needs no
        // round trip to the server, which would only tell what the events already said.
        d_->liveIsCurrent = true;
        d_->wake();
        d_->liveIsCurrent = false;
    }
    if (seen.pointerMoved && d_->moved) {
        d_->moved();
    }
}

// ---- Pointer -----------------------------------------------------------------------------------

Point X11Platform::position() {
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int winX = 0;
    int winY = 0;
    unsigned int mask = 0;
    XQueryPointer(d_->dpy, d_->root, &root, &child, &rootX, &rootY, &winX, &winY, &mask);
    return {rootX, rootY};
}

void X11Platform::moveTo(Point p) {
    XTestFakeMotionEvent(d_->dpy, -1, p.x, p.y, CurrentTime);
    XFlush(d_->dpy);
}

namespace {
unsigned int xButton(Button b) {
    return b == Button::Left ? 1 : 3;
}
}  // namespace

void X11Platform::press(Button b) {
    XTestFakeButtonEvent(d_->dpy, xButton(b), True, CurrentTime);
    XFlush(d_->dpy);
}

void X11Platform::release(Button b) {
    XTestFakeButtonEvent(d_->dpy, xButton(b), False, CurrentTime);
    XFlush(d_->dpy);
}

// ---- Sound -------------------------------------------------------------------------------------

void X11Platform::beep(int frequencyHz, int durationMs) {
    XKeyboardState before{};
    XGetKeyboardControl(d_->dpy, &before);
    XKeyboardControl control{};
    control.bell_pitch = std::clamp(frequencyHz, 0, 20000);
    control.bell_duration = std::clamp(durationMs, 0, 10000);
    XChangeKeyboardControl(d_->dpy, KBBellPitch | KBBellDuration, &control);
    // 0 is the user's own bell volume: a bell turned down stays down.
    XBell(d_->dpy, 0);
    // The server takes pitch and duration when it rings, so the old values can go back at once.
    control.bell_pitch = static_cast<int>(before.bell_pitch);
    control.bell_duration = static_cast<int>(before.bell_duration);
    XChangeKeyboardControl(d_->dpy, KBBellPitch | KBBellDuration, &control);
    XFlush(d_->dpy);
}

// ---- Clock -------------------------------------------------------------------------------------

void X11Platform::sleep(int ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

std::int64_t X11Platform::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace tapvane::platform::x11
