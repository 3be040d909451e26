#pragma once

// The state of the X11 backend, shared between its source files; not for the front end.

#include <X11/Xlib.h>

#include <array>
#include <bitset>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/x11/x11_errors.h"
#include "platform/x11/x11_keymap.h"
#include "platform/x11/x11_platform.h"

namespace tapvane::platform::x11 {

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
    // Ctrl and Shift as `live` had them when each keycode of `pressing` (then `pressed`) went
    // down: the events are applied to `live` in the order the server sent them.
    std::array<PressModifiers, 256> pressingMods{};
    std::array<PressModifiers, 256> pressedMods{};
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
    // Raw releases our own input is about to cause, by keycode: those are no user's releases.
    std::array<int, 256> ownReleases{};
    // The keycodes of modifier keys (Shift, Ctrl, Alt, the logo keys, AltGr; not the locks).
    std::bitset<256> modifierCodes;
    // Modifiers the user held that a click run let go of, and of those the ones the user has
    // let go of since; the rest are pressed back when the run is over.
    std::bitset<256> lifted;
    std::bitset<256> letGo;
    // Modifiers pressed back on the XTEST keyboard while the user holds them on another.
    std::bitset<256> pressedBack;
    // Keycodes that count as each virtual key; rebuilt when the keyboard mapping changes.
    std::array<std::vector<KeyCode>, 256> codesOfVk;
    bool vkTableStale = true;
    std::function<void()> wake;
    std::function<void()> moved;

    struct Atoms {
        Atom netClientList, netWmName, utf8String, compoundText, wmProtocols, wmDeleteWindow,
            netCloseWindow, netSupported, wmState, netWmState, netWmStateAbove, netWmPid;
    } atom{};

    ~Impl();

    // ---- key state (x11_platform.cpp)

    // Notes a change of the keyboard mapping, told either by the core MappingNotify or, on an
    // XKB server, by the XKB events selected for that.
    void noteIfMappingChange(XEvent& ev);
    void rebuildVkTable();

    bool keyBit(KeyCode code) const { return down.test(code); }

    struct Activity {
        bool keyWentDown = false;
        bool pointerMoved = false;
    };
    // Reads every event of the event connection that is queued or readable without waiting,
    // noting the key presses since the latest reading; with `beforeRequest`, only those Xlib
    // has queued already that the server sent before it handled that request.
    Activity drainEvents(unsigned long beforeRequest = 0);
    // Whether the user holds `vk` for a chord: down now, or held while a click run let it go.
    bool heldForChord(int vk) const;

    // ---- modifiers around a click run (x11_modifiers.cpp)

    void readModifierCodes();
    // A raw release read from the events: the user's unless it is one of our own.
    void noteRelease(KeyCode code);

    // Waits until the server has handled every request sent on `d`; false when one of those
    // still outstanding failed.
    bool sync(Display* d) {
        const unsigned long before = errorCount(d);
        XSync(d, False);
        return errorCount(d) == before;
    }

    // ---- windows of other clients (x11_windows.cpp)

    std::string titleOf(Window w);
    bool hasTitle(Window w);
    std::vector<Window> children(Window w);
    // The top-level client windows, oldest first when a window manager lists them.
    std::vector<Window> topLevelClients();
    bool windowManagerSupports(Atom feature);

    // ---- typing (x11_typing.cpp)

    struct Modifiers {
        KeyCode shift = 0;
        KeyCode ctrl = 0;
        KeyCode alt = 0;
    };

    static KeyCode codeInFirstColumn(const KeyboardMap& map, std::initializer_list<KeySym> syms);
    void tap(KeyCode code, bool shift, bool ctrl, bool alt, const Modifiers& mods);
    void send(const std::vector<KeyStroke>& strokes);

    // Keycodes lent to characters the keyboard lacks; they go back once the keyboard has been
    // quiet for kLoanKeep, and at the latest when the backend closes.
    KeycodeLoans loans;
    // Readable when the event connection is, or when the loans are due to go back: an epoll
    // descriptor over both (-1 when the system refused one; the loans then go back right after
    // their keys).
    int wakeFd = -1;
    int loanTimer = -1;
    std::chrono::steady_clock::time_point giveBackAt{};
    void openWakeFd();
    // Sets the time the loans go back to kLoanKeep from now.
    void keepLoans();
    // Gives the loans back when they are due and no key is down; a key that went down puts
    // that time off.
    void tidyLoans(bool keyWentDown);
    // Gives every loan back and closes the descriptors.
    void closeLoans();
    // Takes the mapping changes the first connection has heard of and rebuilds the key table if
    // they call for it: right after the program's own change, while it waits anyway, rather
    // than in the next reading of the keys, which may be the one that answers a hotkey.
    void catchUpWithMapping();
};

}  // namespace tapvane::platform::x11
