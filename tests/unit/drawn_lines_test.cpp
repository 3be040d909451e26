/*
 * Checks that redrawing a list box touches only what differs from the last redraw. DrawnLines
 * keeps its state between calls: each sync takes the current PositionList and reports the
 * differences through three callbacks, which cut the tail, replace a row or append one. The tests
 * feed those callbacks into a recording box or into LineWidths, so whatever receives them must
 * stay paired with the same DrawnLines from its first, empty state on. The last test covers very
 * long lines, which arrive at the box shortened while the list keeps the full text.
 */
#include "app/drawn_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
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

    // Only the call log is cleared here; rows carry over, as in a real list box, so a wrong or
    // missing callback shows up as a difference from the list.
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
                // The index must name a row already in the box, since this assignment does not
                // grow the vector.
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
    // Nothing has been drawn yet, so every line arrives as an append, with no removal before it.
    box.sync(drawn, list);
    EXPECT_THAT(box.calls, ElementsAre("append 1 1 默认", "append 2 2 默认", "append 3 3 默认"));

    // The selection alone changed: nothing to rewrite.
    list.setSelected(1, true);
    box.sync(drawn, list);
    EXPECT_THAT(box.calls, IsEmpty());

    list.setLine(1, "2 2 双击.左键");
    list.removeAt(2);
    box.sync(drawn, list);
    // Three rows shrink to two: the tail goes first, from index 2, then row 1 is rewritten. Row 0
    // is equal in both and gets no call.
    EXPECT_THAT(box.calls, ElementsAre("removeFrom 2", "replace 1 2 2 双击.左键"));
    EXPECT_EQ(box.rows, list.lines());
}

// The list's horizontal extent follows the widest row through every change while only the
// rows that changed are measured; here a row's width is its length.
TEST(DrawnLines, TheWidestRowIsKeptWhileOnlyChangedRowsAreMeasured) {
    PositionList list;
    DrawnLines drawn;
    LineWidths widths;
    std::vector<std::string> measured;
    // A failed ASSERT inside this lambda leaves only the lambda, not the test, so the checks after
    // the call still run.
    auto sync = [&] {
        measured.clear();
        drawn.sync(
            list, [&](std::size_t from) { widths.removeFrom(from); },
            [&](std::size_t i, const std::string& line) {
                measured.push_back(line);
                widths.replace(i, static_cast<int>(line.size()));
            },
            [&](const std::string& line) {
                measured.push_back(line);
                widths.append(static_cast<int>(line.size()));
            });
        ASSERT_EQ(widths.size(), list.size());
    };
    EXPECT_EQ(widths.widest(), 0);
    for (const char* line : {"aaaa", "bb", "cccc", "d"}) {
        list.append(line);
    }
    sync();
    EXPECT_EQ(widths.widest(), 4);  // two rows share the widest width

    struct Step {
        const char* name;
        std::function<void()> change;
        int widest;
        std::vector<std::string> measured;
    };
    // The steps build on each other, so their indices refer to the list the previous step left.
    // Removing row 0 from aaaa, bb, cccc, d, e shifts every later row up: all four remaining
    // positions hold new text and are measured again, and cccc keeps the widest at 4. Removing row
    // 2 at the end of bbbbbb, d, e shifts nothing, so nothing is measured.
    const Step steps[] = {
        {"a wider row added", [&] { list.append("eeeeeeee"); }, 8, {"eeeeeeee"}},
        {"the widest row narrowed", [&] { list.setLine(4, "e"); }, 4, {"e"}},
        {"one of two widest rows removed", [&] { list.removeAt(0); }, 4,
         {"bb", "cccc", "d", "e"}},
        {"the last widest row removed", [&] { list.removeAt(1); }, 2, {"d", "e"}},
        {"the widest row widened", [&] { list.setLine(0, "bbbbbb"); }, 6, {"bbbbbb"}},
        {"a last row removed", [&] { list.removeAt(2); }, 6, {}},
        {"nothing changed", [] {}, 6, {}},
        {"all removed", [&] { list.clear(); }, 0, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        sync();
        EXPECT_EQ(widths.widest(), step.widest);
        EXPECT_EQ(measured, step.measured);
    }
}


// A line of megabytes reaches the box cut after kShownLineChars characters, never inside a
// character; the list keeps it whole.
TEST(DrawnLines, AHugeLineIsShownCutWhileTheListKeepsItWhole) {
    const std::string ascii(kShownLineChars, 'a');
    const std::string chinese = [] {
        std::string s;
        for (std::size_t i = 0; i < kShownLineChars; ++i) {
            s += "中";
        }
        return s;
    }();
    struct Case {
        std::string line;
        std::string shown;
    };
    // The limit counts characters, not bytes. The last case is one character over it, so the final
    // 中 is dropped whole, which is why the expected text is 3 bytes shorter before the mark.
    const Case cases[] = {
        {ascii, ascii},
        {ascii + "b", ascii + std::string(kCutMark)},
        {chinese, chinese},  // three times as many bytes as characters: not cut
        {chinese + "文", chinese + std::string(kCutMark)},
        {"a" + chinese, "a" + chinese.substr(0, chinese.size() - 3) + std::string(kCutMark)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shownLine(c.line), c.shown) << c.line.size();
    }

    PositionList list;
    const std::string huge = "1 1 默认 " + std::string(3'000'000, 'x');
    list.append("2 2 默认");
    list.append(huge);
    DrawnLines drawn;
    Box box;
    box.sync(drawn, list);
    ASSERT_EQ(box.rows.size(), 2u);
    EXPECT_EQ(box.rows[1], shownLine(huge));
    EXPECT_EQ(list.line(1), huge);
    // Unchanged, the cut line is not drawn again.
    list.setLine(0, "3 3 默认");
    box.sync(drawn, list);
    EXPECT_THAT(box.calls, ElementsAre("replace 0 3 3 默认"));
}

}  // namespace
}  // namespace tapvane
