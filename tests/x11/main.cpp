#include "x11_fixture.h"

#include <stdlib.h>

#include "xvfb.h"

namespace tapvane::x11test {

namespace {

std::unique_ptr<Xvfb> gServer;
std::string gDisplay;

// Starts the process's Xvfb before the first test; listing the tests starts nothing.
class XvfbEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        std::string error;
        gServer = Xvfb::start({}, &error);
        ASSERT_TRUE(gServer) << error;
        gDisplay = gServer->display();
        // Whatever opens "the" display from here on gets the private server, never the desktop
        // of whoever runs the tests.
        setenv("DISPLAY", gDisplay.c_str(), 1);
    }
    void TearDown() override { gServer.reset(); }
};

}  // namespace

const std::string& testDisplay() {
    return gDisplay;
}

pid_t testServerPid() {
    return gServer ? gServer->pid() : -1;
}

}  // namespace tapvane::x11test

int main(int argc, char** argv) {
    // Until the private server runs there is no display at all, so nothing can reach a real one.
    unsetenv("DISPLAY");
    // The target windows read their connections on threads of their own.
    XInitThreads();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new tapvane::x11test::XvfbEnvironment);
    return RUN_ALL_TESTS();
}
