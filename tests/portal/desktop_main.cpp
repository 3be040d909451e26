#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "desktop_environment.h"
#include "wayland/child_process.h"

namespace tapvane::portaltest {

namespace {

std::unique_ptr<DesktopSession> gSession;
std::string gSkipReason;
std::string gRecorder = TAPVANE_WAYLAND_RECORDER;
std::string gCopies;
std::string gProgram;

// Copies `from` into the folder `to`, made for the session's user to run and remove.
bool copyForNobody(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code failed;
    const bool copied = std::filesystem::copy_file(from, to, failed);
    const bool runnable = chmod(to.c_str(), 0755) == 0;
    wltest::giveToNobody(to.string());
    return copied && runnable;
}

// The build tree may lie where only root can go (root's home): copies of the recorder and of
// the program with its help texts, made while still root, are where the session's user can run
// them.
void copyProgramsForNobody() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(kDesktop.copiesPrefix) + "-XXXXXX"))
            .string();
    if (mkdtemp(pattern.data()) == nullptr || chmod(pattern.c_str(), 0755) != 0) {
        return;
    }
    gCopies = pattern;
    if (copyForNobody(TAPVANE_WAYLAND_RECORDER, pattern + "/wayland_recorder")) {
        gRecorder = pattern + "/wayland_recorder";
    }
#ifdef TAPVANE_EXE
    // The program with its help texts, for the tests that run it in the session.
    const std::filesystem::path program = TAPVANE_EXE;
    const std::string programCopy = pattern + "/program";
    std::error_code failed;
    std::filesystem::create_directory(programCopy, failed);
    chmod(programCopy.c_str(), 0755);
    copyForNobody(program, programCopy + "/Tapvane");
    for (const auto& entry : std::filesystem::directory_iterator(program.parent_path(), failed)) {
        if (entry.path().extension() == ".txt") {
            copyForNobody(entry.path(), programCopy / entry.path().filename());
        }
    }
    wltest::giveToNobody(programCopy);
    gProgram = programCopy;
#endif
    wltest::giveToNobody(pattern);
}

// Starts the process's session before the first test; listing the tests starts nothing.
class DesktopEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        gSkipReason = kDesktop.missing();
        if (!gSkipReason.empty()) {
            return;
        }
        std::string error;
        gSession = kDesktop.start(&error);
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

void removeCopies() {
    if (!gCopies.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(gCopies, ignored);
    }
}

}  // namespace

void DesktopTest::SetUp() {
    if (!gSkipReason.empty()) {
        GTEST_SKIP() << gSkipReason;
    }
    ASSERT_TRUE(gSession) << "the " << kDesktop.name << " session did not start";
}

DesktopSession& DesktopTest::desktopSession() {
    return *gSession;
}

const std::string& DesktopTest::recorderProgram() {
    return gRecorder;
}

const std::string& DesktopTest::programFolder() {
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
        tapvane::portaltest::copyProgramsForNobody();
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
    ::testing::AddGlobalTestEnvironment(new tapvane::portaltest::DesktopEnvironment);
    const int result = RUN_ALL_TESTS();
    tapvane::portaltest::removeCopies();
    return result;
}
