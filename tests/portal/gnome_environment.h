#pragma once

// The GNOME session every test of this executable shares: started once before the first test.

#include <gtest/gtest.h>

#include "gnome_session.h"

namespace tapvane::portaltest {

// Skipped, saying why, where mutter or the GNOME portal is not installed; failed where they are
// and the session did not come up.
class GnomeTest : public ::testing::Test {
  protected:
    void SetUp() override;
    static GnomeSession& session();
    // The recorder's executable where the session's user can run it.
    static const std::string& recorderProgram();
    // A folder holding the program and its help texts where the session's user can run it;
    // "" where the program is not built.
    static const std::string& programFolder();
};

}  // namespace tapvane::portaltest
