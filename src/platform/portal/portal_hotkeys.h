#pragma once

// Global hotkeys through the GlobalShortcuts portal: the chords the core listens for become the
// shortcuts of one portal session, and the portal's Activated and Deactivated signals are the
// key state (a press with the modifiers of its chord, down until Deactivated).
//
// Each chord is one shortcut with a stable id ("tapvane-Ctrl+F3") and, as the preferred trigger,
// the chord in the XDG shortcuts syntax ("CTRL+F3"). The desktop may give another trigger or none
// (a key taken by the desktop itself); what was really bound is asked with ListShortcuts after
// every binding, and the chords without a trigger are reported (unbound()).
//
// The interface's version does not tell the two ways of binding apart. Version 2 (with
// ConfigureShortcuts) came with xdg-desktop-portal 1.21, which reports the lower of its own
// version and its backend's; GNOME 48 and Plasma 6 on the portals of their time report 1, as
// Plasma 5.27 does. So:
// - version 2: as documented, CreateSession, then BindShortcuts with the shortcuts. A new set
//   is a new BindShortcuts on the same session: the call takes the whole set, and a session
//   stays the same session for the desktop, so nothing the user already granted is asked again.
// - version 1: first the older draft Plasma 5.27 follows, where the shortcuts go in
//   CreateSession's `shortcuts` option and BindShortcuts must not be called (it registers
//   nothing and opens the system settings); a new set needs a new session, so the old one is
//   closed and one is made with the new set. A version 1 session that lists none of the
//   shortcuts it was created with has a backend that ignores the option (GNOME 48, Plasma 6):
//   they are bound with BindShortcuts, and the session is treated as version 2 from then on.
// The session token is always the same, since Plasma keeps the triggers a user changed under it.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/key_readings.h"
#include "platform/platform.h"
#include "platform/portal/portal_bus.h"

namespace tapvane::platform::portal {

class PortalHotkeys final : public ReadingsKeyState {
  public:
    struct Options {
        // The session token (the last element of the session's path).
        std::string sessionToken = "tapvane";
        // Whether KWin's own shortcut service (kglobalaccel) is asked which shortcuts have a
        // key: Plasma 5.27's ListShortcuts names every trigger asked for, given or not.
        bool askKGlobalAccel = false;
    };

    // Reads the interface's version; nothing is asked of the portal before listenFor. The bus
    // outlives the hotkeys.
    PortalHotkeys(PortalBus& bus, Options options);
    // Closes the session.
    ~PortalHotkeys() override;
    PortalHotkeys(const PortalHotkeys&) = delete;
    PortalHotkeys& operator=(const PortalHotkeys&) = delete;

    // The interface's version (0: the desktop has no GlobalShortcuts portal).
    std::uint32_t version() const { return version_; }

    // F12 and F11 are bound only while the main window is shown; Esc never (a key of the
    // program's own window, handed in through keyFromWindow), as on sway.
    void setMainWindowShown(bool shown);
    void keyFromWindow(int vk, PressModifiers mods, bool down);

    // The shortcut id and the XDG trigger of a chord; "" for a chord whose key has no name.
    static std::string shortcutId(const Chord& chord);
    static std::string trigger(const Chord& chord);

    // The chords wanted now that the portal has not bound (yet, or at all: a refused trigger,
    // a refused session, a closed session), sorted.
    std::vector<Chord> unbound() const;
    // Whether the portal is still being asked (the answers to the last change are not all in).
    bool settling() const { return busy_ || dirty_; }
    // Why the hotkeys do not work, for the user; "" while nothing went wrong.
    const std::string& problem() const { return problem_; }
    // Runs whenever the bound set, the problem or settling() changed.
    void onChange(std::function<void()> changed) { changed_ = std::move(changed); }
    // Runs when the desktop closed the session (the hotkeys are gone until the set changes).
    void onSessionClosed(std::function<void()> closed) { closed_ = std::move(closed); }

    // KeyState
    void refresh() override;
    void onKeyActivity(std::function<void()> wake) override { wake_ = std::move(wake); }
    void listenFor(const std::vector<Chord>& chords) override;

  private:
    // The chords to bind now: those told, less the fixed keys the policy leaves out.
    std::vector<Chord> wanted() const;
    // Starts making the portal hold wanted(), unless it is busy: then that is done after.
    void apply();
    void createSession();
    void bindShortcuts();
    void listShortcuts();
    void checkKGlobalAccel(std::set<std::string> bound);
    void settled();
    void fail(const std::string& why);
    void endSession();
    void activated(sd_bus_message* m, bool down);
    int appendShortcuts(sd_bus_message* m, const std::vector<Chord>& chords) const;
    void press(int vk, PressModifiers mods);

    PortalBus& bus_;
    Options options_;
    std::uint32_t version_ = 0;
    bool useBind_ = false;  // BindShortcuts binds here (see above)
    bool triedBind_ = false;
    std::vector<Chord> chords_;
    bool mainShown_ = true;
    std::string session_;
    std::vector<Chord> requested_;  // what the session was last asked to hold
    std::set<std::string> boundIds_;
    std::map<std::string, Chord> byId_;
    bool busy_ = false;
    bool dirty_ = false;
    std::string problem_;
    int activatedSub_ = 0;
    int deactivatedSub_ = 0;
    int closedSub_ = 0;
    std::function<void()> changed_;
    std::function<void()> closed_;

    std::map<int, PressModifiers> held_;
    std::function<void()> wake_;
};

}  // namespace tapvane::platform::portal
