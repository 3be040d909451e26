#pragma once

// The X11 desktop backend: global key state through XQueryKeymap and XInput2 raw key events,
// clicks and typing through XTEST, the bell, and other clients' top-level windows through EWMH.
//
// Xlib headers stay out of this header on purpose: their macros (None, Bool, Status, KeyPress,
// ...) collide with Qt and with ordinary C++ names in the code that includes it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/platform.h"

namespace tapvane::platform::x11 {

// How long typing waits after pointing spare keycodes at characters the keyboard lacks, before
// the keys, and after the keys typed through a keycode, before that keycode changes again.
// Clients look the keymap up again when they handle the change or the key, not when it is
// sent: one still busy with the events when the mapping has changed again gets nothing or the
// wrong character. The first wait is for programs that keep their own copy of the keymap on
// another connection, such as an input method that gets the keys forwarded by the application.
// Measured on Xvfb with Qt 6 (QLineEdit), GTK 3 (GtkEntry) and xterm, 22 lent characters per
// line: on an idle machine 2 ms on each side suffices for GTK and xterm and 5 ms for Qt; with
// both cores overloaded 5 ms loses lines in all three, 10 ms now and then in Qt and xterm, and
// 20 ms now and then in Qt. Lent keycodes stay lent while typing goes on (kLoanKeep in
// x11_keymap.h), so the wait after the keys falls only between batches of one long text.
inline constexpr std::chrono::milliseconds kRemapSettle{20};

// Implements every platform interface except Shell and Network, which the Qt front end provides,
// and the operations on the program's own windows. Works on connections of its own, never on
// the toolkit's. All calls come from one thread, the user-interface thread.
class X11Platform final : public KeyState,
                          public Pointer,
                          public KeySender,
                          public Sound,
                          public Clock,
                          public Windows,
                          public OwnWindows {
  public:
    // Connects to `displayName`, or to $DISPLAY when it is empty. Gives nullptr and says why
    // in *whyNot (when given) if there is no X display to talk to or the server lacks XTEST or
    // XInput 2, which the program needs to see and make key presses for every client.
    static std::unique_ptr<X11Platform> open(std::string* whyNot,
                                             const std::string& displayName = {});
    ~X11Platform() override;
    X11Platform(const X11Platform&) = delete;
    X11Platform& operator=(const X11Platform&) = delete;

    // True when the server is XWayland: clicks and keys then reach only X clients and key
    // presses are seen only while an X client has the focus. The front end may warn.
    bool isXWayland() const;

    // Runs `lost` once when Xlib finds one of the process's X connections broken (the server
    // went away, or the connection was killed), on the thread that found it, just before Xlib
    // ends the process. Process-wide, whichever connection it is.
    static void onConnectionLost(std::function<void()> lost);

    // KeyState. isDown knows the keys the hotkeys and the poll use: letters, digits, F1-F24,
    // Shift (16), Ctrl (17), Alt (18), CapsLock, Esc, Space, Enter, Tab, Backspace, Insert,
    // Delete, Home, End, PageUp, PageDown and the arrows; anything else, 58-64 included, is
    // never down. A reading also drains the raw key events, to count the presses that are over
    // already; the program's own typing is not counted.
    void refresh() override;
    bool isDown(int vk) const override;
    bool wentDown(int vk) const override;
    PressModifiers modifiersAtPress(int vk) const override;
    bool anyDown() const override;
    void onKeyActivity(std::function<void()> wake) override;

    // The descriptor that becomes readable when a key goes down anywhere on the desktop, or
    // when keycodes lent for typing are due to go back, for a socket notifier. When it is
    // readable, call processEvents(); it reads everything pending (the descriptor is quiet
    // again afterwards), gives lent keycodes back when they are due, and calls the activity
    // function once if a key went down meanwhile, and the motion function once if the pointer
    // moved. Nothing else reads this connection, so no event can wait unread behind
    // a quiet socket.
    int connectionFd() const;
    void processEvents();

    // Pointer, in root-window coordinates. Every event is flushed to the server at once.
    Point position() override;
    void moveTo(Point p) override;
    void press(Button b) override;
    void release(Button b) override;
    // Raw pointer motion (XInput 2) arrives with the key activity on connectionFd().
    bool onPointerMotion(std::function<void()> moved) override;

    // KeySender: keys the keyboard has are typed with their own keycodes (Shift added when the
    // character needs it, Caps Lock allowed for); any other character, and any named key the
    // keyboard lacks, is typed by pointing a spare keycode at it. Such keycodes stay lent
    // until the keyboard has been quiet for a while (kLoanKeep), so that the same characters
    // typed again, and the clicks after them, cost no change of the keyboard mapping; then
    // processEvents() puts the mapping back as it was, and the backend's end at the latest.
    void send(const std::vector<KeyStroke>& strokes) override;
    // The XTEST keyboard lets go of the modifiers the user holds; those still held when the
    // run is over are pressed again, and let go again on it once the user lets go of them.
    void releaseHeldModifiers() override;
    void restoreHeldModifiers() override;

    // Sound: rings the X bell with the given pitch and duration, then puts the user's bell
    // settings back.
    void beep(int frequencyHz, int durationMs) override;

    // Clock.
    void sleep(int ms) override;
    std::int64_t nowMs() override;

    // Windows: the top-level clients listed by the window manager (_NET_CLIENT_LIST), or the
    // root's children when no window manager keeps that list; titles from _NET_WM_NAME, else
    // WM_NAME. requestClose asks politely (WM_DELETE_WINDOW, else the window manager's
    // _NET_CLOSE_WINDOW) and never kills the client; false when neither is possible.
    std::optional<WindowId> findByTitle(const std::string& title) override;
    bool requestClose(WindowId window) override;

    // OwnWindows, by the windows' ids, on this backend's connection; each call waits until the
    // server has handled it, so the toolkit's requests on its own connection come after it.
    // keepAbove asks the window manager (_NET_WM_STATE_ABOVE in a client message), which then
    // changes the window's _NET_WM_STATE itself; keepAboveWhenShown writes the state into the
    // unmapped window's _NET_WM_STATE, which the window manager reads when the window maps.
    void keepAbove(const OwnWindow& window, bool on) override;
    void keepAboveWhenShown(const OwnWindow& window, bool on) override;
    // The window's origin in the coordinates of its root window.
    std::optional<Point> origin(const OwnWindow& window) override;
    // WM_TRANSIENT_FOR.
    void tieToOwner(const OwnWindow& dialog, const OwnWindow& owner) override;

  private:
    struct Impl;
    explicit X11Platform(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d_;
};

}  // namespace tapvane::platform::x11
