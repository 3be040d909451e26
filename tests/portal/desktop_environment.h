#pragma once

// What every desktop test executable shares: its one session, started once before the first
// test, and the copies of the recorder and of the program the session's user can run. The main
// of desktop_main.cpp runs the whole process as that user; each executable names its desktop
// (kDesktop) once.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop_session.h"

namespace tapvane::portaltest {

struct Desktop {
    // As the messages name it: "KDE", "GNOME".
    const char* name;
    // How the temporary folder of the copies for the session's user is named.
    const char* copiesPrefix;
    // Why its session cannot run on this machine, as the skipped tests say; "" where it can.
    std::string (*missing)();
    std::unique_ptr<DesktopSession> (*start)(std::string* error);
};

// The desktop of this executable's tests.
extern const Desktop kDesktop;

// Skipped, saying why, where the desktop is not installed; failed where it is and the session
// did not come up.
class DesktopTest : public ::testing::Test {
  protected:
    void SetUp() override;
    static DesktopSession& desktopSession();
    // The recorder's executable where the session's user can run it.
    static const std::string& recorderProgram();
    // A folder holding the program and its help texts where the session's user can run it;
    // "" where the program is not built.
    static const std::string& programFolder();
};

}  // namespace tapvane::portaltest
