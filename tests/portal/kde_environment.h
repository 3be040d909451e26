#pragma once

// The KDE session every test of this executable shares: started once before the first test.

#include "desktop_environment.h"
#include "kde_session.h"

namespace tapvane::portaltest {

// Skipped, saying why, where KWin is not installed; failed where it is and the session did not
// come up.
class KdeTest : public DesktopTest {
  protected:
    static KdeSession& session() { return static_cast<KdeSession&>(desktopSession()); }
};

}  // namespace tapvane::portaltest
