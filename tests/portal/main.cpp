#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>

#include <iostream>

#include "kde_environment.h"
#include "wayland/child_process.h"

namespace tapvane::portaltest {

namespace {

std::unique_ptr<KdeSession> gSession;
std::string gSkipReason;

// Starts the process's KDE session before the first test; listing the tests starts nothing.
class KdeEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (!KdeSession::kwinInstalled()) {
            gSkipReason = "kwin_wayland is not installed: the KDE Plasma session cannot run";
            return;
        }
        std::string error;
        gSession = KdeSession::start(&error);
        ASSERT_TRUE(gSession) << error;
        for (const auto& [what, after] : gSession->timings()) {
            std::cout << "[ figure ] " << what << " up after " << after.count() << " ms\n";
        }
        // Whatever connects to "the" compositor or "the" bus from here on, the recorders and
        // the tests' own portal calls, gets the private ones.
        setenv("XDG_RUNTIME_DIR", gSession->runtimeDir().c_str(), 1);
        setenv("WAYLAND_DISPLAY", gSession->display().c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", gSession->busAddress().c_str(), 1);
    }
    void TearDown() override { gSession.reset(); }
};

}  // namespace

void KdeTest::SetUp() {
    if (!gSkipReason.empty()) {
        GTEST_SKIP() << gSkipReason;
    }
    ASSERT_TRUE(gSession) << "the KDE session did not start";
}

KdeSession& KdeTest::session() {
    return *gSession;
}

}  // namespace tapvane::portaltest

int main(int argc, char** argv) {
    // The portal serves programs of the session's own user: it looks into the caller's
    // /proc/PID/root to tell a sandboxed one, which a caller of another user (root) refuses
    // it ("Unable to open /proc/N/root"). So, started by root, the whole test process runs as
    // the session's user, as a program of that desktop would; dumpable again after the change
    // of user, or its /proc entries stay root's.
    if (!tapvane::wltest::becomeNobody()) {
        std::cerr << "cannot change to the user nobody\n";
        return 1;
    }
    prctl(PR_SET_DUMPABLE, 1);
    // Until the private session runs there is none at all, so nothing reaches a real desktop.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new tapvane::portaltest::KdeEnvironment);
    return RUN_ALL_TESTS();
}
