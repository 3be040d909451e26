#pragma once

// What the core needs from the desktop, in small interfaces grouped by job. The core gets them
// by reference; each backend (X11, Win32, the recording fake) implements all of them.

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/key_sequence.h"
#include "model/web_address.h"

namespace tapvane::platform {

// The hotkey modifiers that were down at the moment a key went down.
struct PressModifiers {
    bool ctrl = false;
    bool shift = false;
    bool operator==(const PressModifiers&) const = default;
};

// A key with the hotkey modifiers it is pressed with.
struct Chord {
    int vk = 0;
    bool ctrl = false;
    bool shift = false;
    bool operator==(const Chord&) const = default;
    auto operator<=>(const Chord&) const = default;
};

// Global key state, for the whole desktop and not only the program's own windows.
class KeyState {
  public:
    virtual ~KeyState() = default;
    // Takes a new reading of the whole keyboard. isDown answers from the latest reading, so one
    // poll tick costs one reading instead of hundreds.
    virtual void refresh() = 0;
    // True when the virtual key (Windows key codes: 16 Shift, 17 Ctrl, 65 'A', 112 F1, ...) was
    // down at the latest reading, or went down since the reading before it: a short tap that
    // began and ended between two readings is down in the second one, and only there. Either
    // Shift and either Ctrl count.
    virtual bool isDown(int vk) const = 0;
    // True when the key went down between the previous reading and the latest one, whether or
    // not it is still down. The auto-repeat of a held key is not a new press.
    virtual bool wentDown(int vk) const = 0;
    // For a key that wentDown: whether Ctrl and Shift (either side) were down at the moment of
    // its press, in the order the desktop delivered the keys, whatever they are by the time of
    // the reading. A chord read late is still named as it was pressed.
    virtual PressModifiers modifiersAtPress(int vk) const = 0;
    // True when any key at all was down at the latest reading, taps included. While nothing is
    // down the poll does nothing, so it may sleep until onKeyActivity wakes it.
    virtual bool anyDown() const = 0;
    // Registers the function to call (on the user-interface thread) as soon as a key goes down
    // anywhere on the desktop.
    virtual void onKeyActivity(std::function<void()> wake) = 0;
    // The chords the program answers from now on, sorted, each once: the list's hotkeys and the
    // program's fixed keys. Told again whenever the set changes. A desktop that reports every
    // key (X11, Windows) needs none of it; one where a key must be claimed before it is heard
    // (a compositor's bindings) claims these and gives back the ones no longer told.
    virtual void listenFor(const std::vector<Chord>& chords) { (void)chords; }
};

enum class Button { Left, Right };

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// The desktop cursor in screen pixels (negative on monitors left of or above the primary one).
class Pointer {
  public:
    virtual ~Pointer() = default;
    virtual Point position() = 0;
    // A reading of where the cursor is at this moment, for what the user asked for now (taking
    // a position, returning the cursor after a click), on a desktop where position() gives
    // only the last known place and a true reading costs more than a sample should (Wayland).
    // nullopt where position() is always fresh.
    virtual std::optional<Point> readNow() { return std::nullopt; }
    virtual void moveTo(Point p) = 0;
    virtual void press(Button b) = 0;
    virtual void release(Button b) = 0;
    // Asks to hear whenever the pointer moves, whoever moves it; `moved` runs on the
    // user-interface thread, at most once per batch of motion. False when the platform cannot
    // report motion: then whoever needs the position keeps sampling it.
    virtual bool onPointerMotion(std::function<void()> moved) {
        (void)moved;
        return false;
    }
};

// Types parsed key strokes into whichever window has the focus, without waiting for them to be
// processed.
class KeySender {
  public:
    virtual ~KeySender() = default;
    virtual void send(const std::vector<KeyStroke>& strokes) = 0;
    // Lets go, towards the focused window, of the modifiers the user holds (Shift, Ctrl, Alt,
    // the logo keys, AltGr), so that the clicks and keys that follow arrive as they are
    // written. Does nothing when none is held.
    virtual void releaseHeldModifiers() = 0;
    // Presses again what releaseHeldModifiers let go and the user still holds; a modifier the
    // user let go of meanwhile stays up, so none is left stuck.
    virtual void restoreHeldModifiers() = 0;
};

class Sound {
  public:
    virtual ~Sound() = default;
    virtual void beep(int frequencyHz, int durationMs) = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    // Blocks the calling (user-interface) thread, as the click run's waits do.
    virtual void sleep(int ms) = 0;
    // Monotonic milliseconds.
    virtual std::int64_t nowMs() = 0;
};

using WindowId = std::uint64_t;

// Other programs' top-level windows.
class Windows {
  public:
    virtual ~Windows() = default;
    // The first top-level window whose title is `title`: exactly on X11, without regard to
    // letter case on Windows, as the system's own lookup does there.
    virtual std::optional<WindowId> findByTitle(const std::string& title) = 0;
    // Asks the window to close and returns at once.
    virtual bool requestClose(WindowId window) = 0;
};

enum class ShortcutPlace { Desktop, Startup };

// How making a shortcut ended.
enum class ShortcutResult {
    Made,
    // The shortcut could not be written (no such folder, no permission, a full disk).
    Failed,
    // The program's path holds what the shortcut's format cannot carry; nothing was written.
    PathUnsafe,
};

class Shell {
  public:
    virtual ~Shell() = default;
    // Opens a web address in the default browser. The core asks through openWebPage.
    virtual bool openUrl(const std::string& url) = 0;
    // Creates a shortcut named `name` to the program `target` in the desktop folder or in the
    // session's autostart place.
    virtual ShortcutResult createShortcut(ShortcutPlace place, const std::string& name,
                                const std::string& target) = 0;
    virtual bool setClipboardText(const std::string& text) = 0;
};

// How the core opens a page: only a web address (isWebAddress) reaches the shell; anything else
// is refused here, before the backend's own look, as if the shell had failed.
inline bool openWebPage(Shell& shell, const std::string& url) {
    return isWebAddress(url) && shell.openUrl(url);
}

struct HttpResult {
    bool ok = false;    // a response arrived with status 200
    int status = 0;     // HTTP status, 0 when there was no response
    std::string body;   // the body as UTF-8 text
    std::string error;  // why it failed, for the message
};

class Network {
  public:
    virtual ~Network() = default;
    // One GET; `done` runs later on the user-interface thread, never from inside this call,
    // so the poll keeps running while the network answers.
    virtual void httpGet(const std::string& url, int timeoutMs,
                         std::function<void(const HttpResult&)> done) = 0;
};

// Everything together, as the presenters receive it.
struct Platform {
    KeyState& keys;
    Pointer& pointer;
    KeySender& sender;
    Sound& sound;
    Clock& clock;
    Windows& windows;
    Shell& shell;
    Network& network;
};

}  // namespace tapvane::platform
