#pragma once

// The KDE session every test of this executable shares: started once before the first test.

#include <gtest/gtest.h>

#include "kde_session.h"

namespace tapvane::portaltest {

// Skipped, saying why, where KWin is not installed; failed where it is and the session did not
// come up.
class KdeTest : public ::testing::Test {
  protected:
    void SetUp() override;
    static KdeSession& session();
    // The recorder's executable where the session's user can run it.
    static const std::string& recorderProgram();
    // A folder holding the program and its help texts where the session's user can run it;
    // "" where the program is not built.
    static const std::string& programFolder();
};

}  // namespace tapvane::portaltest
