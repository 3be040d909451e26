#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "kde_environment.h"
#include "wayland/child_process.h"

namespace tapvane::portaltest {

namespace {

std::unique_ptr<KdeSession> gSession;
std::string gSkipReason;
std::string gRecorder = TAPVANE_WAYLAND_RECORDER;
std::string gRecorderCopy;
std::string gProgram;

// The build tree may lie where only root can go (root's home): a copy of the recorder in a
// folder of its own, made while still root, is where the session's user can run it.
void copyRecorderForNobody() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tapvane-kde-bin-XXXXXX").string();
    std::error_code failed;
    if (mkdtemp(pattern.data()) == nullptr) {
        return;
    }
    const std::string copy = pattern + "/wayland_recorder";
    if (chmod(pattern.c_str(), 0755) == 0 &&
        std::filesystem::copy_file(TAPVANE_WAYLAND_RECORDER, copy, failed) &&
        chmod(copy.c_str(), 0755) == 0) {
        gRecorder = copy;
    }
    // So that the session's user can remove it at the end.
    wltest::giveToNobody(copy);
#ifdef TAPVANE_EXE
    // The program with its help texts, for the tests that run it in the session.
    const std::filesystem::path program = TAPVANE_EXE;
    const std::string programCopy = pattern + "/program";
    std::filesystem::create_directory(programCopy, failed);
    std::filesystem::copy_file(program, programCopy + "/Tapvane", failed);
    for (const auto& entry : std::filesystem::directory_iterator(program.parent_path(), failed)) {
        if (entry.path().extension() == ".txt") {
            std::filesystem::copy_file(entry.path(), programCopy / entry.path().filename(),
                                       failed);
        }
    }
    chmod(programCopy.c_str(), 0755);
    for (const auto& entry : std::filesystem::directory_iterator(programCopy, failed)) {
        chmod(entry.path().c_str(), 0755);
        wltest::giveToNobody(entry.path().string());
    }
    wltest::giveToNobody(programCopy);
    gProgram = programCopy;
#endif
    wltest::giveToNobody(pattern);
    gRecorderCopy = pattern;
}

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

void removeRecorderCopy() {
    if (!gRecorderCopy.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(gRecorderCopy, ignored);
    }
}

void KdeTest::SetUp() {
    if (!gSkipReason.empty()) {
        GTEST_SKIP() << gSkipReason;
    }
    ASSERT_TRUE(gSession) << "the KDE session did not start";
}

KdeSession& KdeTest::session() {
    return *gSession;
}

const std::string& KdeTest::recorderProgram() {
    return gRecorder;
}

const std::string& KdeTest::programFolder() {
    return gProgram;
}

}  // namespace tapvane::portaltest

int main(int argc, char** argv) {
    // The portal serves programs of the session's own user: it looks into the caller's
    // /proc/PID/root to tell a sandboxed one, which a caller of another user (root) refuses
    // it ("Unable to open /proc/N/root"). So, started by root, the whole test process runs as
    // the session's user, as a program of that desktop would; dumpable again after the change
    // of user, or its /proc entries stay root's.
    if (geteuid() == 0) {
        tapvane::portaltest::copyRecorderForNobody();
    }
    if (!tapvane::wltest::becomeNobody()) {
        std::cerr << "cannot change to the user nobody\n";
        return 1;
    }
    prctl(PR_SET_DUMPABLE, 1);
    // The folder it was started in may be one the session's user cannot enter.
    if (chdir("/") != 0) {
        return 1;
    }
    // Until the private session runs there is none at all, so nothing reaches a real desktop.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new tapvane::portaltest::KdeEnvironment);
    const int result = RUN_ALL_TESTS();
    tapvane::portaltest::removeRecorderCopy();
    return result;
}
