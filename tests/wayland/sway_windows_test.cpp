// Other programs' windows on sway: the companion program's window is found by its exact title
// in the compositor's tree and asked to close, as the program does before a click run.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sway/sway_windows.h"
#include "program_in_session.h"

namespace tapvane::wltest {
namespace {

using platform::sway::SwayWindows;

TEST(SwayWindowsTest, AWindowIsFoundByItsExactTitleAndAskedToClose) {
    Recorder window("tapvane-companion");
    ASSERT_TRUE(window.waitFor([](const std::vector<std::string>& lines) {
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("size ", 0) == 0; });
    }));
    std::string error;
    auto windows = SwayWindows::open(ipcSocket(), &error);
    ASSERT_TRUE(windows) << error;
    EXPECT_FALSE(windows->findByTitle("tapvane-compan"));
    EXPECT_FALSE(windows->findByTitle("Tapvane-Companion"));
    const auto found = windows->findByTitle("tapvane-companion");
    ASSERT_TRUE(found);
    EXPECT_TRUE(windows->requestClose(*found));
    EXPECT_TRUE(window.waitForLine("close"));
    EXPECT_FALSE(windows->requestClose(987654321)) << "no such window";
}

TEST(SwayWindowsTest, OpenFailsWithAReasonWithoutTheSocket) {
    std::string error;
    EXPECT_FALSE(SwayWindows::open("/nonexistent/sway-ipc.sock", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tapvane::wltest
