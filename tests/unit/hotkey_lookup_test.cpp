/*
 * Checks that the hotkey lookup of PositionList stays right while lines are added, changed, moved
 * and removed. The reference is firstByScan, a plain pass over the lines that keeps no state. The
 * first test goes through the whole window: it loads a list, presses F3, makes one edit, presses
 * F3 again and reads from the fake platform's log where the click went. The second applies
 * thousands of random edits directly to a PositionList, and the last covers the revision number by
 * which views notice changed lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "keyclick/form8.h"
#include "model/key_table.h"
#include "model/position_line.h"
#include "support/form1_fixture.h"

using namespace tapvane;
using tapvane::testing::Form1Test;

namespace {

// The Windows virtual-key code of F3: F1 is 112, so F3 is 112 + 2.
constexpr int kF3 = 114;

// The lookup as a pass over every line: the first line whose hotkey field is the name.
int firstByScan(const PositionList& list, const std::string& hk) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        const LineFields f = parseLine(list.line(i));
        // A line with three fields or fewer, such as "1 2 默认", has no hotkey field, and a line
        // holding the name for "no hotkey" is unbound. Neither may match, whatever name is asked
        // for.
        if (f.count > 3 && f.hotkey != kNoHotkey && f.hotkey == hk) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Uses the same number for x and y, so a logged "move 2,2" tells which line was clicked.
std::string line(int xy, const std::string& hotkey) {
    const std::string n = std::to_string(xy);
    return fullLayout(n, n, "单击.左键", hotkey, "");
}

struct HotkeyLookup : Form1Test {
    // The edits of the table below reach in from outside.
    using Form1Test::form;
    using Form1Test::press;
    using Form1Test::writeList;

    // Both files have to be written before start(), which loads them. The click hint sound is off,
    // as the test compares the first log entry with the move.
    void startWith(const std::vector<std::string>& lines) {
        writeList(lines);
        writeSettings("[Main]\r\nClickHintSound=0\r\n");
        start();
    }
    // Selects the line and makes it current, since the edits below work on one or the other.
    void makeCurrent(int i) { form.listSelectionChanged({static_cast<std::size_t>(i)}, i); }
    // Picks the key by its index in the dialog's own list and confirms. The key has to be one of
    // comboEntries(), otherwise the index would lie past the end.
    void confirmDialogWith(const std::string& key) {
        const auto& entries = Form8::comboEntries();
        form.form8().setComboIndex(
            static_cast<int>(std::find(entries.begin(), entries.end(), key) - entries.begin()));
        form.form8().confirm();
    }
    // Sets the cursor the window samples for captures.
    void cursorAt(int xy) {
        fake.setCursor({xy, xy});
        // F11 and F12 take the position sampled by this timer, so it has to run after the cursor
        // is set and before the key is pressed.
        form.Timer1();
    }
};

}  // namespace

// Every way the list changes, then F3 pressed through the poll: the click goes to the first line
// bound to F3 as the list is after the change.
TEST_F(HotkeyLookup, TheClickFollowsTheListThroughEveryEdit) {
    // edit gets the fixture as a parameter because the lambdas capture nothing.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::function<void(HotkeyLookup&)> edit;
        std::string click;  // the first move of the click run, "" for no click
    };
    const Case cases[] = {
        {"duplicates: the first wins", {line(1, "F4"), line(2, "F3"), line(3, "F3")},
         [](HotkeyLookup&) {}, "move 2,2"},
        {"F12 and the dialog bind a new last line: the older line still wins",
         {line(1, "F3")},
         [](HotkeyLookup& t) {
             t.cursorAt(9);
             t.press({vk::kF12});
             t.confirmDialogWith("F3");
         },
         "move 1,1"},
        {"F12 and the dialog bind the only F3 line",
         {line(1, "F4")},
         [](HotkeyLookup& t) {
             // The same steps with no older F3 line: the new last line is the first match, so the
             // click goes to 9,9.
             t.cursorAt(9);
             t.press({vk::kF12});
             t.confirmDialogWith("F3");
         },
         "move 9,9"},
        {"F11 moves the bound line",
         {line(1, "F3"), line(2, "F3")},
         [](HotkeyLookup& t) {
             t.makeCurrent(0);
             t.cursorAt(7);
             t.press({vk::kF11});
         },
         "move 7,7"},
        {"the dialog binds a line above the bound one",
         {line(1, "F4"), line(2, "F3")},
         [](HotkeyLookup& t) {
             t.makeCurrent(0);
             t.form.openPositionDialog();
             t.confirmDialogWith("F3");
         },
         "move 1,1"},
        {"the dialog unbinds the first of two",
         {line(1, "F3"), line(2, "F3")},
         [](HotkeyLookup& t) {
             t.makeCurrent(0);
             t.form.openPositionDialog();
             t.confirmDialogWith("<热键未定义>");
         },
         "move 2,2"},
        {"the dialog rebinds the only F3 line to F4",
         {line(1, "F3")},
         [](HotkeyLookup& t) {
             // The old key must be forgotten when the line gets F4: nothing is bound to F3 any
             // more, so there is no click.
             t.makeCurrent(0);
             t.form.openPositionDialog();
             t.confirmDialogWith("F4");
         },
         ""},
        {"a type change keeps the hotkey",
         {line(1, "F4"), line(2, "F3")},
         [](HotkeyLookup& t) {
             t.makeCurrent(1);
             t.form.changeCM();
         },
         "move 2,2"},
        {"move up brings the second F3 line first",
         {line(1, "F3"), line(2, "F3")},
         [](HotkeyLookup& t) {
             t.makeCurrent(1);
             t.form.cpmoveup();
         },
         "move 2,2"},
        {"move down takes the first F3 line below the second",
         {line(1, "F3"), line(2, "F3"), line(3, "F4")},
         [](HotkeyLookup& t) {
             t.makeCurrent(0);
             t.form.cpmoveDown();
         },
         "move 2,2"},
        {"move down past an unbound line keeps it first",
         {line(1, "F3"), line(2, "F4"), line(3, "F3")},
         [](HotkeyLookup& t) {
             // The line swaps places with the F4 line and is then at index 1, still above the
             // other F3 line at index 2.
             t.makeCurrent(0);
             t.form.cpmoveDown();
         },
         "move 1,1"},
        {"deleting the first of two makes the second win",
         {line(1, "F3"), line(2, "F4"), line(3, "F3")},
         [](HotkeyLookup& t) {
             t.makeCurrent(0);
             t.form.DeleteCO();
         },
         "move 3,3"},
        {"deleting a line above shifts the bound line",
         {line(1, "F4"), line(2, "F3")},
         [](HotkeyLookup& t) {
             // The bound line slips from index 1 to 0. A lookup that remembered the old index
             // would point past the end of the list.
             t.makeCurrent(0);
             t.form.DeleteCO();
         },
         "move 2,2"},
        {"deleting every line",
         {line(1, "F3"), line(2, "F3")},
         [](HotkeyLookup& t) {
             t.form.selectAllCO();
             t.form.DeleteCO();
         },
         ""},
        {"select all changes no line",
         {line(1, "F4"), line(2, "F3")},
         [](HotkeyLookup& t) { t.form.selectAllCO(); },
         "move 2,2"},
        {"a reload of another list file",
         {line(1, "F3")},
         [](HotkeyLookup& t) {
             // The file is replaced on disk and loaded by init(), so nothing may survive from the
             // list that was there before.
             t.writeList({line(5, "F4"), line(6, "F3"), line(7, "F3")});
             t.form.init();
         },
         "move 6,6"},
        {"New empties the list",
         {line(1, "F3")},
         [](HotkeyLookup& t) { t.form.NewProj(); },
         ""},
        {"New, then a capture bound through the dialog",
         {line(1, "F3")},
         [](HotkeyLookup& t) {
             t.form.NewProj();
             t.cursorAt(4);
             t.press({vk::kF12});
             t.confirmDialogWith("F3");
         },
         "move 4,4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one window, so a dialog from the previous row is closed before the next
        // list is loaded.
        form.form8().cancel();
        startWith(c.lines);
        // The lookup has been used before the change, so nothing can be built only on demand.
        press({kF3});
        c.edit(*this);
        // Asks the list directly as well, and also for F4, which the click below does not cover.
        EXPECT_EQ(form.list().firstWithHotkey("F3"), firstByScan(form.list(), "F3"));
        EXPECT_EQ(form.list().firstWithHotkey("F4"), firstByScan(form.list(), "F4"));
        // Forgets the click of the first press, so the log holds just what the second one does.
        fake.clearLog();
        press({kF3});
        EXPECT_EQ(fake.log().empty() ? "" : fake.log().front(), c.click);
        if (!c.click.empty()) {
            // A hotkey click also makes its line the current one.
            EXPECT_EQ(form.list().current(), firstByScan(form.list(), "F3"));
        }
    }
}

// Random edits of every kind, with a few hotkeys in lines of every layout: after each, the
// lookup gives what a pass over the lines gives.
TEST(PositionListHotkeys, LookupMatchesAPassOverTheLinesAfterAnyEdit) {
    const std::vector<std::string> names = {"F1", "F2", "Ctrl+F2", "<热键未定义>", "A"};
    // A fixed seed repeats the same edits on each run, so the step named in a failure can be
    // reached again.
    std::mt19937 random(12345);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // Lines in three layouts: one in five without a hotkey field, one in five with uneven blanks
    // around the fields, and the rest in the full layout.
    auto someLine = [&]() -> std::string {
        switch (pick(5)) {
            case 0:
                return "1 2 默认";  // no hotkey field
            case 1:
                return "  1   2      默认  " + names[pick(names.size())] + " ";
            default:
                // The last field is sometimes "F1" as well. It is not the hotkey field, so it must
                // not count as a binding.
                return fullLayout("3", "4", "双击.右键", names[pick(names.size())],
                                  pick(2) ? "" : "F1");
        }
    };
    PositionList list;
    for (int step = 0; step < 3000; ++step) {
        const std::size_t n = list.size();
        // An empty list allows just append and insert, because the other edits need an existing
        // line and pick(0) would divide by zero.
        switch (pick(n == 0 ? 2 : 7)) {
            case 0:
                list.append(someLine());
                break;
            case 1:
                // n + 1 positions, so inserting after the last line is covered too.
                list.insert(pick(n + 1), someLine());
                break;
            case 2:
            case 3:
                list.setLine(pick(n), someLine());
                break;
            case 4:
                list.removeAt(pick(n));
                break;
            case 5:
                // Both picks may give the same index, so swapping a line with itself is covered as
                // well.
                list.swapLines(pick(n), pick(n));
                break;
            case 6:
                // A full clear comes in about one of 7 * 20 = 140 steps. If it were more frequent,
                // the list would seldom grow long enough to hold several lines with the same key.
                if (pick(20) == 0) {
                    list.clear();
                } else {
                    list.removeAt(n - 1);
                }
                break;
        }
        for (const std::string& hk : names) {
            // The name for "no hotkey" stands in many of the lines but must not be found as if it
            // were a key.
            ASSERT_EQ(list.firstWithHotkey(hk), hk == "<热键未定义>" ? -1 : firstByScan(list, hk))
                << "after step " << step << ", hotkey " << hk;
        }
        bool any = false;
        for (const std::string& hk : names) {
            any = any || firstByScan(list, hk) >= 0;
        }
        // names contains each key that someLine can produce, so this pass finds a binding whenever
        // there is one.
        ASSERT_EQ(list.anyHotkey(), any) << "after step " << step;
    }
}

// The revision tells views whether any line changed; the selection and the current line do not
// count.
TEST(PositionListHotkeys, RevisionMovesWithTheLinesOnly) {
    PositionList list;
    list.append("1 1 默认 F1");
    list.append("2 2 默认 F2");
    PositionList other;
    other.append("1 1 默认 F1");
    other.append("2 2 默认 F2");
    // Two lists with equal lines still have different revisions, so a view that is given another
    // list cannot mistake it for the one it has drawn.
    EXPECT_NE(list.linesRevision(), other.linesRevision());
    std::uint64_t r = list.linesRevision();
    list.setCurrent(1);
    list.selectAll();
    list.clearSelection();
    EXPECT_EQ(list.linesRevision(), r);
    // Each edit is compared with the revision just before it. removeAt(0) takes out the line that
    // insert added, and the revision must move on even though the lines are back to what they
    // were.
    for (const std::function<void()>& edit : std::vector<std::function<void()>>{
             [&] { list.setLine(0, "1 1 默认 F3"); }, [&] { list.swapLines(0, 1); },
             [&] { list.insert(0, "x"); }, [&] { list.removeAt(0); }, [&] { list.clear(); }}) {
        edit();
        EXPECT_NE(list.linesRevision(), r);
        r = list.linesRevision();
    }
}
