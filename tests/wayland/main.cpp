#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/wayland/wayland_platform.h"
#include "sway_session.h"

namespace tapvane::wltest {

namespace {

std::unique_ptr<SwaySession> gSession;
std::unique_ptr<platform::wayland::WaylandPlatform> gSeatDevices;

// Starts the process's sway before the first test; listing the tests starts nothing.
class SwayEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        std::string error;
        gSession = SwaySession::start(&error);
        ASSERT_TRUE(gSession) << error;
        // Whatever connects to "the" compositor from here on, the backend, the recorders and
        // wtype, gets the private one.
        setenv("XDG_RUNTIME_DIR", gSession->runtimeDir().c_str(), 1);
        setenv("WAYLAND_DISPLAY", gSession->display().c_str(), 1);
        // The session starts without input devices, and a window asks for the pointer and the
        // keyboard only once the seat has them: a virtual pair kept for the whole run gives the
        // seat both before any window opens, as a desktop's own devices do.
        gSeatDevices = platform::wayland::WaylandPlatform::open(&error);
        ASSERT_TRUE(gSeatDevices) << error;
    }
    void TearDown() override {
        gSeatDevices.reset();
        gSession.reset();
    }
};

}  // namespace

}  // namespace tapvane::wltest

int main(int argc, char** argv) {
    // Until the private compositor runs there is none at all, so nothing reaches a real desktop.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    // Nor a real session bus: the tray's tests start a bus of their own.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new tapvane::wltest::SwayEnvironment);
    return RUN_ALL_TESTS();
}
