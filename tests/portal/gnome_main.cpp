#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "gnome_environment.h"
#include "wayland/child_process.h"

namespace tapvane::portaltest {

namespace {

std::unique_ptr<GnomeSession> gSession;
std::string gSkipReason;
std::string gRecorder = TAPVANE_WAYLAND_RECORDER;
std::string gCopies;
std::string gProgram;

// Copies `from` into the folder `to`, made for the session's user to run and remove.
void copyForNobody(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code failed;
    std::filesystem::copy_file(from, to, failed);
    chmod(to.c_str(), 0755);
    wltest::giveToNobody(to.string());
}

// The build tree may lie where only root can go: copies of the recorder and of the program
// with its help texts, made while still root, are where the session's user can run them.
void copyProgramsForNobody() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tapvane-gnome-bin-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr || chmod(pattern.c_str(), 0755) != 0) {
        return;
    }
    gCopies = pattern;
    copyForNobody(TAPVANE_WAYLAND_RECORDER, pattern + "/wayland_recorder");
    gRecorder = pattern + "/wayland_recorder";
#ifdef TAPVANE_EXE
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

class GnomeEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (!GnomeSession::installed()) {
            gSkipReason =
                "mutter, xdg-desktop-portal or xdg-desktop-portal-gnome is not installed: the "
                "GNOME session cannot run";
            return;
        }
        std::string error;
        gSession = GnomeSession::start(&error);
        ASSERT_TRUE(gSession) << error;
        for (const auto& [what, after] : gSession->timings()) {
            std::cout << "[ figure ] " << what << " up after " << after.count() << " ms\n";
        }
        setenv("XDG_RUNTIME_DIR", gSession->runtimeDir().c_str(), 1);
        setenv("WAYLAND_DISPLAY", gSession->display().c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", gSession->busAddress().c_str(), 1);
    }
    void TearDown() override { gSession.reset(); }
};

}  // namespace

void GnomeTest::SetUp() {
    if (!gSkipReason.empty()) {
        GTEST_SKIP() << gSkipReason;
    }
    ASSERT_TRUE(gSession) << "the GNOME session did not start";
}

GnomeSession& GnomeTest::session() {
    return *gSession;
}

const std::string& GnomeTest::recorderProgram() {
    return gRecorder;
}

const std::string& GnomeTest::programFolder() {
    return gProgram;
}

}  // namespace tapvane::portaltest

int main(int argc, char** argv) {
    // The portal serves programs of the session's own user (it reads the caller's
    // /proc/PID/root), so, started by root, the whole test process runs as that user.
    if (geteuid() == 0) {
        tapvane::portaltest::copyProgramsForNobody();
    }
    if (!tapvane::wltest::becomeNobody()) {
        std::cerr << "cannot change to the user nobody\n";
        return 1;
    }
    prctl(PR_SET_DUMPABLE, 1);
    if (chdir("/") != 0) {
        return 1;
    }
    // Until the private session runs there is none at all, so nothing reaches a real desktop.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new tapvane::portaltest::GnomeEnvironment);
    const int result = RUN_ALL_TESTS();
    if (!tapvane::portaltest::gCopies.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(tapvane::portaltest::gCopies, ignored);
    }
    return result;
}
