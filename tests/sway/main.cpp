/*
 * Runs the sway tests against one compositor shared by the whole process. The first testSession()
 * call starts it, and a global GoogleTest environment ends it after the last test, before main
 * returns.
 */
#include <gtest/gtest.h>

#include "sway/sway_session.h"

namespace tapvane::waylandtest {

namespace {

std::unique_ptr<SwaySession> gSession;

// Ends the compositor after the last test.
class SessionEnvironment : public ::testing::Environment {
  public:
    void TearDown() override { gSession.reset(); }
};

}  // namespace

SwaySession* testSession(std::string* error) {
    if (!gSession) {
        // A failed start leaves gSession empty, so the next caller tries again.
        gSession = SwaySession::start(error);
    }
    return gSession.get();
}

}  // namespace tapvane::waylandtest

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new tapvane::waylandtest::SessionEnvironment);
    return RUN_ALL_TESTS();
}
