#include "platform/x11/x11_platform.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

namespace tapvane::platform::x11 {

namespace {

// ---- X protocol errors -----------------------------------------------------------------------
//
// Xlib's default error handler ends the process, and windows of other clients can vanish at any
// moment between listing them and reading their properties. Errors on our own connections are
// counted and otherwise ignored; the code that cares compares the count around a request.
// Errors on connections that are not ours go to whichever handler was there before.

std::mutex gErrorMutex;
std::map<Display*, unsigned long> gErrorCounts;
XErrorHandler gPreviousHandler = nullptr;
bool gHandlerInstalled = false;

int onXError(Display* dpy, XErrorEvent* event) {
    {
        std::lock_guard lock(gErrorMutex);
        auto it = gErrorCounts.find(dpy);
        if (it != gErrorCounts.end()) {
            ++it->second;
            return 0;
        }
    }
    return gPreviousHandler ? gPreviousHandler(dpy, event) : 0;
}

void watchErrors(Display* dpy) {
    std::lock_guard lock(gErrorMutex);
    if (!gHandlerInstalled) {
        gPreviousHandler = XSetErrorHandler(onXError);
        gHandlerInstalled = true;
    }
    gErrorCounts[dpy] = 0;
}

void unwatchErrors(Display* dpy) {
    std::lock_guard lock(gErrorMutex);
    gErrorCounts.erase(dpy);
}

// A broken connection cannot be survived (Xlib ends the process once its handler returns); the
// program gets a last word before the handler that was there already (the toolkit's) runs.
std::function<void()> gConnectionLost;
XIOErrorHandler gPreviousIOHandler = nullptr;
std::atomic<bool> gConnectionLostRan{false};

int onXIOError(Display* dpy) {
    if (!gConnectionLostRan.exchange(true) && gConnectionLost) {
        gConnectionLost();
    }
    return gPreviousIOHandler ? gPreviousIOHandler(dpy) : 0;
}

unsigned long errorCount(Display* dpy) {
    std::lock_guard lock(gErrorMutex);
    auto it = gErrorCounts.find(dpy);
    return it == gErrorCounts.end() ? 0 : it->second;
}

// ---- keyboard mapping --------------------------------------------------------------------------

// The core keyboard mapping: for each keycode a row of keysyms. With XKB the columns are group 1
// levels 1 and 2, group 2 levels 1 and 2, then the higher levels.
struct KeyboardMap {
    int minCode = 0;
    int maxCode = -1;
    int perCode = 0;
    std::vector<KeySym> syms;

    KeySym at(int code, int column) const {
        if (code < minCode || code > maxCode || column < 0 || column >= perCode) {
            return NoSymbol;
        }
        return syms[static_cast<std::size_t>((code - minCode) * perCode + column)];
    }
    const KeySym* row(int code) const {
        return syms.data() + static_cast<std::size_t>((code - minCode) * perCode);
    }
    bool isEmpty(int code) const {
        for (int c = 0; c < perCode; ++c) {
            if (at(code, c) != NoSymbol) {
                return false;
            }
        }
        return true;
    }
};

KeyboardMap readKeyboardMap(Display* dpy) {
    KeyboardMap map;
    XDisplayKeycodes(dpy, &map.minCode, &map.maxCode);
    const int count = map.maxCode - map.minCode + 1;
    if (count <= 0) {
        return map;
    }
    KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(map.minCode), count, &map.perCode);
    if (syms == nullptr) {
        map.perCode = 0;
        map.maxCode = map.minCode - 1;
        return map;
    }
    map.syms.assign(syms, syms + static_cast<std::size_t>(count) * map.perCode);
    XFree(syms);
    return map;
}

// The Windows virtual-key code a keysym stands for, 0 for keys the program does not look at.
int virtualKeyOf(KeySym sym) {
    if (sym >= XK_a && sym <= XK_z) {
        return 'A' + static_cast<int>(sym - XK_a);
    }
    if ((sym >= XK_A && sym <= XK_Z) || (sym >= XK_0 && sym <= XK_9)) {
        return static_cast<int>(sym);
    }
    if (sym >= XK_F1 && sym <= XK_F24) {
        return 112 + static_cast<int>(sym - XK_F1);
    }
    switch (sym) {
        case XK_BackSpace:
            return 8;
        case XK_Tab:
        case XK_ISO_Left_Tab:
            return 9;
        case XK_Return:
            return 13;
        case XK_Shift_L:
        case XK_Shift_R:
            return 16;
        case XK_Control_L:
        case XK_Control_R:
            return 17;
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R:
            return 18;
        case XK_Caps_Lock:
            return 20;
        case XK_Escape:
            return 27;
        case XK_space:
            return 32;
        case XK_Prior:
            return 33;
        case XK_Next:
            return 34;
        case XK_End:
            return 35;
        case XK_Home:
            return 36;
        case XK_Left:
            return 37;
        case XK_Up:
            return 38;
        case XK_Right:
            return 39;
        case XK_Down:
            return 40;
        case XK_Insert:
            return 45;
        case XK_Delete:
            return 46;
        default:
            return 0;
    }
}

// The keysym that types a code point: Latin-1 keysyms are the code points themselves, a few
// control characters are keys of their own, everything else uses the Unicode keysym range.
// 0 for control characters no key types.
KeySym keysymOfChar(char32_t c) {
    switch (c) {
        case U'\n':
        case U'\r':
            return XK_Return;
        case U'\t':
            return XK_Tab;
        case U'\b':
            return XK_BackSpace;
        case 0x1b:
            return XK_Escape;
        case 0x7f:
            return XK_Delete;
        default:
            break;
    }
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) {
        return c;
    }
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c > 0x10ffff) {
        return 0;
    }
    return 0x01000000 + c;
}

KeySym keysymOfNamedKey(NamedKey key) {
    switch (key) {
        case NamedKey::Enter:
            return XK_Return;
        case NamedKey::Tab:
            return XK_Tab;
        case NamedKey::Escape:
            return XK_Escape;
        case NamedKey::Backspace:
            return XK_BackSpace;
        case NamedKey::Delete:
            return XK_Delete;
        case NamedKey::Insert:
            return XK_Insert;
        case NamedKey::Home:
            return XK_Home;
        case NamedKey::End:
            return XK_End;
        case NamedKey::PageUp:
            return XK_Prior;
        case NamedKey::PageDown:
            return XK_Next;
        case NamedKey::Up:
            return XK_Up;
        case NamedKey::Down:
            return XK_Down;
        case NamedKey::Left:
            return XK_Left;
        case NamedKey::Right:
            return XK_Right;
        case NamedKey::F1:
        case NamedKey::F2:
        case NamedKey::F3:
        case NamedKey::F4:
        case NamedKey::F5:
        case NamedKey::F6:
        case NamedKey::F7:
        case NamedKey::F8:
        case NamedKey::F9:
        case NamedKey::F10:
        case NamedKey::F11:
        case NamedKey::F12:
        case NamedKey::F13:
        case NamedKey::F14:
        case NamedKey::F15:
        case NamedKey::F16:
            return XK_F1 + (static_cast<int>(key) - static_cast<int>(NamedKey::F1));
        case NamedKey::CapsLock:
            return XK_Caps_Lock;
        case NamedKey::NumLock:
            return XK_Num_Lock;
        case NamedKey::ScrollLock:
            return XK_Scroll_Lock;
        case NamedKey::Break:
            // Break is Ctrl+Pause on a PC keyboard; the caller adds the Ctrl.
            return XK_Pause;
        case NamedKey::PrintScreen:
            return XK_Print;
        case NamedKey::Help:
            return XK_Help;
        case NamedKey::KeypadAdd:
            return XK_KP_Add;
        case NamedKey::KeypadSubtract:
            return XK_KP_Subtract;
        case NamedKey::KeypadMultiply:
            return XK_KP_Multiply;
        case NamedKey::KeypadDivide:
            return XK_KP_Divide;
    }
    return 0;
}

bool isCasedLetter(KeySym sym) {
    KeySym lower = NoSymbol;
    KeySym upper = NoSymbol;
    XConvertCase(sym, &lower, &upper);
    return lower != upper;
}

// ---- window properties -------------------------------------------------------------------------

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
    const std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    if (data != nullptr) {
        p.bytes.assign(data, data + items * unit);
        XFree(data);
    }
    return p;
}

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
            out += static_cast<char>(0xc0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3f));
        }
    }
    return out;
}

}  // namespace

// ---- the backend -------------------------------------------------------------------------------

struct X11Platform::Impl {
    // Queries, injected input, properties and the bell.
    Display* dpy = nullptr;
    // The XInput 2 raw key and motion events, and the keymap readings: a reading asked for on
    // this connection answers after every key event that came before it, so a press the
    // server had seen when it read the keys is never missed. processEvents() and refresh()
    // both read it to the end, so its socket is a faithful signal for a socket notifier.
    Display* events = nullptr;
    Window root = 0;
    int xiOpcode = -1;
    int xkbEventBase = -1;  // -1: no XKB, core MappingNotify only
    bool xwayland = false;

    // Latest reading, one bit per keycode: the keys down, and those that went down since the
    // reading before (`pressed` then).
    std::bitset<256> down;
    // Keycodes that went down since the latest reading, from the raw key presses.
    std::bitset<256> pressing;
    // Keycodes that went down between the previous reading and the latest one.
    std::bitset<256> pressed;
    // Keycodes down by the raw events, so that the auto-repeat of a held key, which repeats
    // the raw press, is not taken for a new press.
    std::bitset<256> heldByEvents;
    // Keycodes down as the latest keymap query found them, brought up to date by every raw
    // press and release read since.
    std::bitset<256> live;
    // Set while the wake callback runs right after the event queue was read to its end: a
    // reading then needs no query, `live` is as current as a reply could make it.
    bool liveIsCurrent = false;
    // Raw presses our own typing is about to cause, by keycode: those are no user's presses.
    std::array<int, 256> ownPresses{};
    // Keycodes that count as each virtual key; rebuilt when the keyboard mapping changes.
    std::array<std::vector<KeyCode>, 256> codesOfVk;
    bool vkTableStale = true;
    std::function<void()> wake;
    std::function<void()> moved;

    struct Atoms {
        Atom netClientList, netWmName, utf8String, compoundText, wmProtocols, wmDeleteWindow,
            netCloseWindow, netSupported, wmState;
    } atom{};

    ~Impl() {
        for (Display* d : {events, dpy}) {
            if (d != nullptr) {
                XCloseDisplay(d);
                unwatchErrors(d);
            }
        }
    }

    // Notes a change of the keyboard mapping, told either by the core MappingNotify or, on an
    // XKB server, by the XKB events selected for that.
    void noteIfMappingChange(XEvent& ev) {
        if (ev.type == MappingNotify) {
            XRefreshKeyboardMapping(&ev.xmapping);
            if (ev.xmapping.request == MappingKeyboard || ev.xmapping.request == MappingModifier) {
                vkTableStale = true;
            }
        } else if (xkbEventBase >= 0 && ev.type == xkbEventBase) {
            vkTableStale = true;
        }
    }

    void rebuildVkTable() {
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
        vkTableStale = false;
    }

    bool keyBit(KeyCode code) const { return down.test(code); }

    struct Activity {
        bool keyWentDown = false;
        bool pointerMoved = false;
    };
    // Reads every event of the event connection that is queued or readable without waiting,
    // noting the key presses since the latest reading.
    Activity drainEvents() {
        Activity seen;
        while (XPending(events) > 0) {
            XEvent ev;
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
                } else {
                    live.set(static_cast<std::size_t>(code));
                    seen.keyWentDown = true;
                    if (ownPresses[code] > 0) {
                        --ownPresses[code];
                    } else if (!heldByEvents.test(static_cast<std::size_t>(code))) {
                        pressing.set(static_cast<std::size_t>(code));
                    }
                    heldByEvents.set(static_cast<std::size_t>(code));
                }
            }
            XFreeEventData(events, &ev.xcookie);
        }
        return seen;
    }

    bool sync(Display* d) {
        const unsigned long before = errorCount(d);
        XSync(d, False);
        return errorCount(d) == before;
    }

    std::string titleOf(Window w) {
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

    bool hasTitle(Window w) {
        return readProperty(dpy, w, atom.netWmName).has_value() ||
               readProperty(dpy, w, XA_WM_NAME).has_value();
    }

    std::vector<Window> children(Window w) {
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

    // The top-level client windows, oldest first when a window manager lists them.
    std::vector<Window> topLevelClients() {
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

    bool windowManagerSupports(Atom feature) {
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

    // ---- typing

    struct Modifiers {
        KeyCode shift = 0;
        KeyCode ctrl = 0;
        KeyCode alt = 0;
    };

    static KeyCode codeInFirstColumn(const KeyboardMap& map, std::initializer_list<KeySym> syms) {
        for (KeySym sym : syms) {
            for (int code = map.minCode; code <= map.maxCode; ++code) {
                if (map.at(code, 0) == sym) {
                    return static_cast<KeyCode>(code);
                }
            }
        }
        return 0;
    }

    void tap(KeyCode code, bool shift, bool ctrl, bool alt, const Modifiers& mods) {
        const KeyCode held[] = {ctrl ? mods.ctrl : KeyCode{0}, alt ? mods.alt : KeyCode{0},
                                shift ? mods.shift : KeyCode{0}};
        for (KeyCode m : held) {
            if (m != 0) {
                ++ownPresses[m];
                XTestFakeKeyEvent(dpy, m, True, CurrentTime);
            }
        }
        ++ownPresses[code];
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        for (auto it = std::rbegin(held); it != std::rend(held); ++it) {
            if (*it != 0) {
                XTestFakeKeyEvent(dpy, *it, False, CurrentTime);
            }
        }
    }

    void send(const std::vector<KeyStroke>& strokes);
};

namespace {

// Where a keysym sits on the keyboard in the active group, and whether Shift reaches it.
struct Placement {
    KeyCode code = 0;
    bool shift = false;
};

std::optional<Placement> findPlacement(const KeyboardMap& map, KeySym sym, int group,
                                       const std::vector<KeyCode>& excluded) {
    // Groups beyond the second have no fixed columns in the core mapping; such keys are typed
    // through a spare keycode, which has one group and therefore works in any group.
    if (group > 1) {
        return std::nullopt;
    }
    const int base = group * 2;
    for (int level = 0; level < 2; ++level) {
        for (int code = map.minCode; code <= map.maxCode; ++code) {
            if (map.at(code, base + level) != sym ||
                std::find(excluded.begin(), excluded.end(), code) != excluded.end()) {
                continue;
            }
            return Placement{static_cast<KeyCode>(code), level == 1};
        }
    }
    return std::nullopt;
}

// Keycodes that may be pointed at other keysyms for a moment: those without any keysym and
// outside the modifier map. A keyboard without any such keycode lends its highest ordinary
// keycodes that are not held down.
std::vector<KeyCode> spareKeycodes(Display* dpy, const KeyboardMap& map) {
    std::vector<bool> modifier(256, false);
    if (XModifierKeymap* mods = XGetModifierMapping(dpy)) {
        for (int i = 0; i < 8 * mods->max_keypermod; ++i) {
            modifier[mods->modifiermap[i]] = true;
        }
        XFreeModifiermap(mods);
    }
    std::vector<KeyCode> spare;
    for (int code = map.minCode; code <= map.maxCode; ++code) {
        if (map.isEmpty(code) && !modifier[code]) {
            spare.push_back(static_cast<KeyCode>(code));
        }
    }
    if (spare.empty()) {
        char down[32] = {};
        XQueryKeymap(dpy, down);
        for (int code = map.maxCode; code >= map.minCode && spare.size() < 4; --code) {
            if (!modifier[code] && !((down[code / 8] >> (code % 8)) & 1)) {
                spare.push_back(static_cast<KeyCode>(code));
            }
        }
    }
    return spare;
}

// A character pointed at a spare keycode for the time of one batch of strokes.
struct Lent {
    KeySym lower;
    KeySym upper;  // == lower for keysyms without case
    KeyCode code;
};

// Points spare keycodes at keysyms and, on giveBack() or at the latest on destruction, puts back
// exactly what was there. With XKB all keycodes of a batch change in one request: every client
// that uses XKB (Qt, GTK, ...) fetches its whole keymap again on each change it hears of, so one
// request per keycode would keep them busy long enough to read the keys with the old keymap
// (Qt needed some 50 ms for 19 keycodes changed one by one, against 5 ms for one request).
// The request covers the keycodes between the lowest and highest lent one, the keys in between
// written back with what the server just gave for them.
class KeycodeLoan {
  public:
    KeycodeLoan(Display* dpy, bool useXkb, const KeyboardMap& map)
        : dpy_(dpy), useXkb_(useXkb), map_(map) {}
    ~KeycodeLoan() { giveBack(); }
    KeycodeLoan(const KeycodeLoan&) = delete;
    KeycodeLoan& operator=(const KeycodeLoan&) = delete;

    void lend(const std::vector<Lent>& keys) {
        lent_ = keys;
        if (keys.empty() || (useXkb_ && lendThroughXkb())) {
            return;
        }
        std::vector<KeySym> row(static_cast<std::size_t>(map_.perCode), NoSymbol);
        for (const Lent& k : keys) {
            row[0] = k.lower;
            if (row.size() > 1) {
                row[1] = k.upper != k.lower ? k.upper : NoSymbol;
            }
            XChangeKeyboardMapping(dpy_, k.code, map_.perCode, row.data(), 1);
        }
    }

    void giveBack() {
        if (lent_.empty()) {
            return;
        }
        if (original_ != nullptr) {
            XkbChangeMap(dpy_, original_, &range_);
            XkbFreeKeyboard(original_, 0, True);
            original_ = nullptr;
        } else {
            for (const Lent& k : lent_) {
                XChangeKeyboardMapping(dpy_, k.code, map_.perCode,
                                       const_cast<KeySym*>(map_.row(k.code)), 1);
            }
        }
        lent_.clear();
    }

  private:
    bool lendThroughXkb() {
        const unsigned int parts = XkbKeyTypesMask | XkbKeySymsMask;
        original_ = XkbGetMap(dpy_, parts, XkbUseCoreKbd);
        XkbDescPtr changed = XkbGetMap(dpy_, parts, XkbUseCoreKbd);
        if (original_ == nullptr || changed == nullptr) {
            for (XkbDescPtr desc : {original_, changed}) {
                if (desc != nullptr) {
                    XkbFreeKeyboard(desc, 0, True);
                }
            }
            original_ = nullptr;
            return false;
        }
        int lowest = 255;
        int highest = 0;
        for (const Lent& k : lent_) {
            lowest = std::min<int>(lowest, k.code);
            highest = std::max<int>(highest, k.code);
            // A cased letter gets the alphabetic key type, on which Caps Lock works the way it
            // does on letter keys; with the letter on one level only, Xlib clients capitalise
            // it under Caps Lock whatever Shift does.
            const bool cased = k.lower != k.upper;
            int types[XkbNumKbdGroups] = {cased ? XkbAlphabeticIndex : XkbOneLevelIndex};
            if (XkbChangeTypesOfKey(changed, k.code, 1, XkbGroup1Mask, types, nullptr) == Success) {
                KeySym* syms = XkbKeySymsPtr(changed, k.code);
                syms[0] = k.lower;
                if (cased) {
                    syms[1] = k.upper;
                }
            }
        }
        range_ = {};
        range_.changed = XkbKeySymsMask;
        range_.first_key_sym = static_cast<KeyCode>(lowest);
        range_.num_key_syms = static_cast<unsigned char>(highest - lowest + 1);
        XkbChangeMap(dpy_, changed, &range_);
        XkbFreeKeyboard(changed, 0, True);
        return true;
    }

    Display* dpy_;
    bool useXkb_;
    const KeyboardMap& map_;
    std::vector<Lent> lent_;
    XkbDescPtr original_ = nullptr;
    XkbMapChangesRec range_{};
};

}  // namespace

void X11Platform::Impl::send(const std::vector<KeyStroke>& strokes) {
    if (strokes.empty()) {
        return;
    }
    const KeyboardMap map = readKeyboardMap(dpy);
    if (map.perCode == 0) {
        return;
    }
    XkbStateRec state{};
    XkbGetState(dpy, XkbUseCoreKbd, &state);
    const int group = state.group;
    bool capsLocked = (state.locked_mods & LockMask) != 0;

    Modifiers mods;
    mods.shift = codeInFirstColumn(map, {XK_Shift_L, XK_Shift_R});
    mods.ctrl = codeInFirstColumn(map, {XK_Control_L, XK_Control_R});
    mods.alt = codeInFirstColumn(map, {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R});

    const std::vector<KeyCode> spares = spareKeycodes(dpy, map);

    struct Tap {
        KeySym sym = NoSymbol;
        KeyCode code = 0;
        bool shift = false;
        bool ctrl = false;
        bool alt = false;
    };

    // Strokes go out in batches: each batch points as many spare keycodes as it needs (at most
    // all of them) at characters the keyboard lacks, waits once, types, waits once and puts
    // the keycodes back. A long Chinese text thus costs two waits per batch, not per character.
    std::size_t next = 0;
    while (next < strokes.size()) {
        std::vector<Lent> borrowed;
        std::vector<Tap> taps;
        for (; next < strokes.size(); ++next) {
            const KeyStroke& stroke = strokes[next];
            Tap tap;
            tap.ctrl = stroke.ctrl;
            tap.alt = stroke.alt;
            tap.shift = stroke.shift;
            if (const auto* named = std::get_if<NamedKey>(&stroke.key)) {
                tap.sym = keysymOfNamedKey(*named);
                tap.ctrl = tap.ctrl || *named == NamedKey::Break;
            } else {
                tap.sym = keysymOfChar(std::get<char32_t>(stroke.key));
            }
            if (tap.sym == NoSymbol) {
                continue;
            }
            bool secondLevel = false;
            if (auto placed = findPlacement(map, tap.sym, group, spares)) {
                tap.code = placed->code;
                secondLevel = placed->shift;
            } else {
                // A borrowed keycode gets a letter in both cases, as letter keys have it.
                KeySym lower = NoSymbol;
                KeySym upper = NoSymbol;
                XConvertCase(tap.sym, &lower, &upper);
                auto it = std::find_if(borrowed.begin(), borrowed.end(),
                                       [&](const Lent& b) { return b.lower == lower; });
                if (it != borrowed.end()) {
                    tap.code = it->code;
                } else if (borrowed.size() < spares.size()) {
                    tap.code = spares[borrowed.size()];
                    borrowed.push_back({lower, upper, tap.code});
                } else if (!borrowed.empty()) {
                    break;  // the next batch takes it
                } else {
                    continue;  // no keycode to lend at all: the stroke cannot be typed
                }
                secondLevel = lower != upper && tap.sym == upper;
            }
            if (capsLocked && isCasedLetter(tap.sym)) {
                secondLevel = !secondLevel;
            }
            tap.shift = tap.shift || secondLevel;
            if (tap.sym == XK_Caps_Lock) {
                capsLocked = !capsLocked;  // for the letters after it
            }
            taps.push_back(tap);
        }

        KeycodeLoan loan(dpy, xkbEventBase >= 0, map);
        if (!borrowed.empty()) {
            loan.lend(borrowed);
            XSync(dpy, False);
            std::this_thread::sleep_for(kRemapSettle);
        }

        for (const Tap& tap : taps) {
            this->tap(tap.code, tap.shift, tap.ctrl, tap.alt, mods);
        }

        if (borrowed.empty()) {
            XFlush(dpy);
            continue;
        }
        XSync(dpy, False);
        std::this_thread::sleep_for(kRemapSettle);
        loan.giveBack();
        XSync(dpy, False);
    }
    // The server has made the keys once the first connection is synced; a round trip on the
    // event connection then brings every raw press they caused, and none is left to be taken
    // for the user's.
    XSync(dpy, False);
    XSync(events, False);
    drainEvents();
    ownPresses.fill(0);
}

// ---- construction ------------------------------------------------------------------------------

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

    impl->xwayland = XQueryExtension(impl->dpy, "XWAYLAND", &opcode, &event, &error);

    const char* names[] = {"_NET_CLIENT_LIST",  "_NET_WM_NAME",   "UTF8_STRING",
                           "COMPOUND_TEXT",     "WM_PROTOCOLS",   "WM_DELETE_WINDOW",
                           "_NET_CLOSE_WINDOW", "_NET_SUPPORTED", "WM_STATE"};
    Atom atoms[std::size(names)] = {};
    XInternAtoms(impl->dpy, const_cast<char**>(names), static_cast<int>(std::size(names)), False,
                 atoms);
    impl->atom = {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4],
                  atoms[5], atoms[6], atoms[7], atoms[8]};

    impl->rebuildVkTable();
    auto platform = std::unique_ptr<X11Platform>(new X11Platform(std::move(impl)));
    // Keys held already (a modifier kept down while the program starts) are known from here on,
    // also to a reading that takes no query.
    platform->refresh();
    return platform;
}

X11Platform::X11Platform(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}

X11Platform::~X11Platform() = default;

bool X11Platform::isXWayland() const {
    return d_->xwayland;
}

// ---- KeyState ----------------------------------------------------------------------------------

void X11Platform::refresh() {
    if (!d_->liveIsCurrent) {
        // The reply comes after the raw events of every key change the reading includes; they
        // are all queued once it is here. Applying them to the reply again changes nothing,
        // since the last event of each key agrees with it, and a missed release cannot leave a
        // key down for longer than one reading.
        std::array<char, 32> keys{};
        XQueryKeymap(d_->events, keys.data());
        for (std::size_t code = 0; code < d_->live.size(); ++code) {
            d_->live.set(code, ((keys[code / 8] >> (code % 8)) & 1) != 0);
        }
    }
    d_->liveIsCurrent = false;
    if (d_->drainEvents().pointerMoved && d_->moved) {
        d_->moved();
    }
    d_->pressed = d_->pressing;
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

bool X11Platform::anyDown() const {
    return d_->down.any();
}

void X11Platform::onKeyActivity(std::function<void()> wake) {
    d_->wake = std::move(wake);
}

void X11Platform::onConnectionLost(std::function<void()> lost) {
    gConnectionLost = std::move(lost);
    static const bool installed = [] {
        gPreviousIOHandler = XSetIOErrorHandler(onXIOError);
        return true;
    }();
    (void)installed;
}

int X11Platform::connectionFd() const {
    return ConnectionNumber(d_->events);
}

bool X11Platform::onPointerMotion(std::function<void()> moved) {
    d_->moved = std::move(moved);
    return true;
}

void X11Platform::processEvents() {
    const Impl::Activity seen = d_->drainEvents();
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

// ---- KeySender ---------------------------------------------------------------------------------

void X11Platform::send(const std::vector<KeyStroke>& strokes) {
    d_->send(strokes);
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

// ---- Windows -----------------------------------------------------------------------------------

std::optional<WindowId> X11Platform::findByTitle(const std::string& title) {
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
        XSendEvent(dpy, w, False, NoEventMask, &ev);
        return d_->sync(dpy);
    }
    if (d_->windowManagerSupports(d_->atom.netCloseWindow)) {
        ev.xclient.window = w;
        ev.xclient.message_type = d_->atom.netCloseWindow;
        ev.xclient.data.l[0] = CurrentTime;
        ev.xclient.data.l[1] = 2;  // source indication: a pager or other tool acting for the user
        XSendEvent(dpy, d_->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        return d_->sync(dpy);
    }
    return false;
}

}  // namespace tapvane::platform::x11
