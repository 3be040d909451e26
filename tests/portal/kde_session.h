#pragma once

// A headless KDE Plasma Wayland session of the test process's own, with the desktop portals:
// KWin on its virtual backend (one 1280x720 output, no lock screen), PipeWire for the
// ScreenCast streams, xdg-desktop-portal with the KDE backend, all on a session bus of their
// own in a runtime folder of their own. Started by root, every piece runs as the user "nobody";
// root still reaches the compositor's socket and the bus. Everything it started ends with it,
// and its direct children die with the process that started them, even on a crash.

#include <memory>
#include <string>

#include "desktop_session.h"

namespace tapvane::portaltest {

// The virtual output KWin is started with.
inline constexpr int kOutputWidth = 1280;
inline constexpr int kOutputHeight = 720;

class KdeSession : public DesktopSession {
  public:
    // Whether kwin_wayland is installed at all: without it the tests have nothing to run on.
    static bool kwinInstalled();

    // Starts the pieces in order and waits for each: the bus, KWin's socket, PipeWire's socket,
    // the KDE portal's bus name, the portal's. nullptr, with the reason and the logs, when one
    // does not come up.
    static std::unique_ptr<KdeSession> start(std::string* error);

  private:
    KdeSession() : DesktopSession("tapvane-kde") {}
};

}  // namespace tapvane::portaltest
