#pragma once

// A headless GNOME 43 Wayland session of the test process's own, with the desktop portals:
// mutter on its headless backend (one 1280x720 virtual monitor, no X server), PipeWire with
// WirePlumber for the ScreenCast streams, xdg-desktop-portal with the GNOME backend, all on a
// session bus of their own in a runtime folder of their own. The GNOME backend draws its
// consent dialogs as windows of that mutter, and the accessibility bus (started on demand by
// the session bus) lets a test read and answer them. Started by root, every piece runs as the
// user "nobody". Everything it started ends with it.

#include <memory>
#include <string>

#include "desktop_session.h"

namespace tapvane::portaltest {

// The virtual monitor mutter is started with.
inline constexpr int kGnomeWidth = 1280;
inline constexpr int kGnomeHeight = 720;

class GnomeSession : public DesktopSession {
  public:
    // Whether mutter and the GNOME portal are installed: without them the tests have nothing to
    // run on.
    static bool installed();

    // Starts the pieces in order and waits for each: the bus, mutter's socket and its remote
    // desktop service, PipeWire's socket, the GNOME portal's bus name, the portal's. nullptr,
    // with the reason and the logs, when one does not come up.
    static std::unique_ptr<GnomeSession> start(std::string* error);

  private:
    GnomeSession() : DesktopSession("tapvane-gnome") {}
};

}  // namespace tapvane::portaltest
