#pragma once

// The GNOME session every test of this executable shares: started once before the first test.

#include "desktop_environment.h"
#include "gnome_session.h"

namespace tapvane::portaltest {

// Skipped, saying why, where mutter or the GNOME portal is not installed; failed where they are
// and the session did not come up.
class GnomeTest : public DesktopTest {
  protected:
    static GnomeSession& session() { return static_cast<GnomeSession&>(desktopSession()); }
};

}  // namespace tapvane::portaltest
