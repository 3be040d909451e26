// The program's own windows on sway: kept on top, set aside for want of a tray and brought back,
// through sway's commands on the windows of one process. A recorder stands in for the
// program's window here; the whole program is in program_test.cpp.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/sway/sway_own_windows.h"
#include "program_in_session.h"
#include "sway_tree.h"

namespace tapvane::wltest {
namespace {

using platform::sway::SwayOwnWindows;

bool shown(Recorder& recorder) {
    return recorder.waitFor([](const std::vector<std::string>& lines) {
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("size ", 0) == 0; });
    });
}

std::optional<TreeWindow> only(pid_t pid) {
    const std::vector<TreeWindow> windows = windowsOf(pid);
    return windows.size() == 1 ? std::optional(windows.front()) : std::nullopt;
}

TEST(SwayOwnWindowsTest, KeptOnTopItFloatsOnEveryWorkspaceAndLetGoItTilesAgain) {
    Recorder mine("own-above");
    Recorder another("own-above");  // the same title in another process
    ASSERT_TRUE(shown(mine) && shown(another));
    std::string error;
    auto own = SwayOwnWindows::open(ipcSocket(), &error, mine.pid());
    ASSERT_TRUE(own) << error;

    own->keepAbove({0, "own-above"}, true);
    std::optional<TreeWindow> w = only(mine.pid());
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->floating && w->sticky);
    std::optional<TreeWindow> other = only(another.pid());
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->floating || other->sticky) << "another program's window was touched";

    own->keepAbove({0, "own-above"}, false);
    w = only(mine.pid());
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->floating || w->sticky);
}

// Set aside in the scratchpad, a window comes back as it was: tiled, or floating and sticky
// when it was kept on top.
TEST(SwayOwnWindowsTest, SetAsideItComesBackAsItWas) {
    Recorder mine("own-aside");
    ASSERT_TRUE(shown(mine));
    std::string error;
    auto own = SwayOwnWindows::open(ipcSocket(), &error, mine.pid());
    ASSERT_TRUE(own) << error;
    const platform::OwnWindow window{0, "own-aside"};

    for (const bool above : {false, true}) {
        SCOPED_TRACE(above ? "kept on top" : "tiled");
        own->keepAbove(window, above);
        ASSERT_TRUE(own->minimise(window));
        std::optional<TreeWindow> w = only(mine.pid());
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->inScratchpad);

        own->restore(window);
        w = only(mine.pid());
        ASSERT_TRUE(w);
        EXPECT_FALSE(w->inScratchpad);
        EXPECT_EQ(w->floating, above);
        EXPECT_EQ(w->sticky, above);
        // Back for good: the scratchpad's own key does not take it away again.
        swaymsg("scratchpad show");
        w = only(mine.pid());
        ASSERT_TRUE(w);
        EXPECT_FALSE(w->inScratchpad);
    }
    own->restore(window);  // nothing set aside: nothing happens
    EXPECT_FALSE(only(mine.pid())->inScratchpad);
}

}  // namespace
}  // namespace tapvane::wltest
