// The chords the core asks the key state to listen for follow the list's hotkeys.

#include <gtest/gtest.h>

#include "model/position_line.h"
#include "support/form1_fixture.h"

using namespace tapvane;
using platform::Chord;

namespace {

struct ListenedChords : tapvane::testing::Form1Test {
    // The keys the poll answers whatever the list holds.
    static std::vector<Chord> fixedAnd(std::vector<Chord> more) {
        std::vector<Chord> all = {{vk::kF12, false, false},   {vk::kF11, false, false},
                                  {vk::kEsc, false, false},   {vk::kEsc, false, true},
                                  {vk::kPageUp, false, true}, {vk::kPageDown, false, true}};
        all.insert(all.end(), more.begin(), more.end());
        std::sort(all.begin(), all.end());
        return all;
    }
    const std::vector<Chord>& last() const { return fake.listened.back(); }
};

constexpr int kF1 = 112, kF2 = 113, kF5 = 116, kQ = 81;

}  // namespace

TEST_F(ListenedChords, FollowTheListThroughLoadEditsDeletesAndANewList) {
    writeList({fullLayout("1", "1", "默认", "F1", ""), fullLayout("2", "2", "默认", "Ctrl+F2", ""),
               fullLayout("3", "3", "默认", "Ctrl+Shift+Q", ""),
               fullLayout("4", "4", "默认", "F1", "a second line with the same key"),
               fullLayout("5", "5", "默认", "<热键未定义>", ""),
               fullLayout("6", "6", "默认", "Ctrl+NoSuchKey", "")});
    form.Form_Load();
    ASSERT_FALSE(fake.listened.empty());
    EXPECT_EQ(last(), fixedAnd({{kF1, false, false}, {kF2, true, false}, {kQ, true, true}}));
    const std::size_t toldAtLoad = fake.listened.size();

    // Selecting lines, and a click run that selects its line, change no hotkey: nothing is told.
    form.listSelectionChanged({0}, 0);
    fake.hold(kF1);
    tick();
    fake.release(kF1);
    tick();
    EXPECT_EQ(fake.listened.size(), toldAtLoad);

    // The line without a hotkey gets F5 in the dialog.
    form.listSelectionChanged({4}, 4);
    form.openPositionDialog();
    ASSERT_TRUE(form.form8().isOpen());
    form.form8().setComboIndex(5);  // F5
    form.form8().confirm();
    EXPECT_EQ(last(), fixedAnd({{kF1, false, false}, {kF2, true, false}, {kQ, true, true},
                                {kF5, false, false}}));

    // F1 stays while one of its two lines does; Ctrl+F2 goes with its line.
    form.listSelectionChanged({0, 1}, 1);
    form.DeleteCO();
    EXPECT_EQ(last(), fixedAnd({{kF1, false, false}, {kQ, true, true}, {kF5, false, false}}));

    // The dialog clears a hotkey.
    const int q = form.list().firstWithHotkey("Ctrl+Shift+Q");
    ASSERT_GE(q, 0);
    form.listSelectionChanged({static_cast<std::size_t>(q)}, q);
    form.openPositionDialog();
    form.form8().setComboIndex(0);  // no hotkey
    form.form8().confirm();
    EXPECT_EQ(last(), fixedAnd({{kF1, false, false}, {kF5, false, false}}));

    form.NewProj();
    EXPECT_EQ(last(), fixedAnd({}));
}
