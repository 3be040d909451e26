#include "app/drawn_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A list box that records what a redraw asked of it.
struct Box {
    std::vector<std::string> rows;
    std::vector<std::string> calls;

    void sync(DrawnLines& drawn, const PositionList& lines) {
        calls.clear();
        drawn.sync(
            lines,
            [this](std::size_t from) {
                calls.push_back("removeFrom " + std::to_string(from));
                rows.resize(from);
            },
            [this](std::size_t i, const std::string& line) {
                calls.push_back("replace " + std::to_string(i) + " " + line);
                rows[i] = line;
            },
            [this](const std::string& line) {
                calls.push_back("append " + line);
                rows.push_back(line);
            });
    }
};

TEST(DrawnLines, ARedrawTouchesOnlyTheRowsThatChanged) {
    PositionList list;
    for (const char* line : {"1 1 默认", "2 2 默认", "3 3 默认"}) {
        list.append(line);
    }
    DrawnLines drawn;
    Box box;
    box.sync(drawn, list);
    EXPECT_THAT(box.calls, ElementsAre("append 1 1 默认", "append 2 2 默认", "append 3 3 默认"));

    // The selection alone changed: nothing to rewrite.
    list.setSelected(1, true);
    box.sync(drawn, list);
    EXPECT_THAT(box.calls, IsEmpty());

    list.setLine(1, "2 2 双击.左键");
    list.removeAt(2);
    box.sync(drawn, list);
    EXPECT_THAT(box.calls, ElementsAre("removeFrom 2", "replace 1 2 2 双击.左键"));
    EXPECT_EQ(box.rows, list.lines());
}

}  // namespace
}  // namespace tapvane
