#pragma once

// A desktop session as a Linux front end meets it: the backend chosen for the session hands the
// front end its parts of the platform, the descriptor to wake on, what to tell the user once,
// and the operations on the program's own windows. Nothing here names a window system, so the
// front end runs over whichever backend the session has.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tapvane::platform {

// One of the program's own top-level windows. Some desktops know a window by its id, others
// (a Wayland compositor such as sway) only by criteria such as its title, so both are given.
struct OwnWindow {
    // The toolkit's native id of the window (the X window on X11); 0 when it has none.
    std::uint64_t nativeId = 0;
    // The window's title, UTF-8.
    std::string title;
};

// What the front end asks of the desktop for its own windows. Each call returns once the
// desktop has the request, so that what the toolkit sends afterwards comes after it.
class OwnWindows {
  public:
    virtual ~OwnWindows() = default;
    // Keeps a shown window above the others, or lets it go.
    virtual void keepAbove(const OwnWindow& window, bool on) = 0;
    // For a window the toolkit is about to show: it comes up kept above the others, or not. Called
    // at every show, since a desktop may forget the state of a window that was hidden.
    virtual void keepAboveWhenShown(const OwnWindow& window, bool on) = 0;
    // Where the inside of a shown window (without its frame) lies on the screen now, as the
    // desktop knows it; nothing when the desktop does not tell, and the toolkit's idea serves.
    virtual std::optional<Point> origin(const OwnWindow& window) = 0;
    // Tells the desktop that the shown `dialog` belongs to the shown `owner`: it stays above its
    // owner and goes with it.
    virtual void tieToOwner(const OwnWindow& dialog, const OwnWindow& owner) = 0;
    // How opaque a shown window, or one about to be shown, is drawn (0 to 1), for a desktop
    // where the toolkit's own request does nothing; the default leaves it to the toolkit.
    virtual void setOpacity(const OwnWindow& window, double opacity) {
        (void)window;
        (void)opacity;
    }
    // Puts a shown window out of sight where this desktop keeps windows the user set aside, for
    // a desktop that has no minimised state; false when the toolkit's own minimise serves.
    virtual bool minimise(const OwnWindow& window) {
        (void)window;
        return false;
    }
    // Brings back, as it was, a window minimise() put away; nothing when it is back already.
    virtual void restore(const OwnWindow& window) { (void)window; }
};

// One desktop backend, opened for the session (see platform/linux/desktop_choice.h). Shell and
// Network come from elsewhere; everything else of the Platform comes from here, and lives as
// long as the Desktop.
class Desktop {
  public:
    virtual ~Desktop() = default;

    virtual KeyState& keys() = 0;
    virtual Pointer& pointer() = 0;
    virtual KeySender& sender() = 0;
    virtual Sound& sound() = 0;
    virtual Clock& clock() = 0;
    virtual Windows& windows() = 0;
    virtual OwnWindows& ownWindows() = 0;

    // The descriptor to watch for readability; when it is readable, call processEvents(), which
    // reads everything pending and calls the functions registered through KeyState and Pointer.
    virtual int wakeFd() const = 0;
    virtual void processEvents() = 0;

    // What the user is told once at the start about this desktop (what does not work here);
    // empty when there is nothing to tell.
    virtual std::string notice() const = 0;
    // What the user is told when hiding without a tray minimised the main window, where this
    // desktop keeps such windows elsewhere than a task bar; empty for the usual words.
    virtual std::string noTrayMessage() const { return {}; }

    // Runs `tell` with what the user is to be told later, when the desktop's answer changes what
    // works (hotkeys it did not give), on the thread that reads the desktop, from inside
    // processEvents: the front end shows it once that call is over. Words told before the
    // registration are told to it at once.
    virtual void onNotice(std::function<void(const std::string&)> tell) { (void)tell; }

    // Runs `lost` once when the connection to the desktop breaks and the process is about to end
    // for it, on the thread that found it: the program's last chance to keep the user's work.
    virtual void onConnectionLost(std::function<void()> lost) = 0;

    // Whether the main window is shown: a desktop where hotkeys are claimed from every other
    // program claims the keys that only serve the main window (F12, F11) only while it is.
    virtual void mainWindowShown(bool shown) { (void)shown; }
    // A key the program's own window received (pressed when `down`, else released), for a
    // desktop where the program hears no key it did not claim: Esc and Shift+Esc are the
    // program's keys only while its window has the keyboard, and are never claimed.
    virtual void keyFromOwnWindow(int vk, PressModifiers mods, bool down) {
        (void)vk;
        (void)mods;
        (void)down;
    }
    // A question put to the user at every start, once the main window is up, where this
    // desktop can do more with the user's leave (GNOME: keep the list's hotkeys as its custom
    // shortcuts while the program runs); empty where there is none. The answer goes to
    // offerAnswered.
    virtual std::string offer() const { return {}; }
    virtual void offerAnswered(bool yes) { (void)yes; }
    // A press of a hotkey handed in through the one-program guard by a command the desktop
    // runs for one of its shortcuts ("--press <token>"), for a desktop whose hotkeys are such
    // shortcuts; false where the press is not one this desktop listens for, or presses do not
    // come this way.
    virtual bool pressFromCommand(std::string_view token) {
        (void)token;
        return false;
    }
};

}  // namespace tapvane::platform
