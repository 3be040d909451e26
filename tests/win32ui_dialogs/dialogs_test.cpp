// The secondary Win32 windows over the real presenters of one Application, on the fake platform
// and a temporary program folder: real windows, driven with the messages a user's clicks and
// keys produce, checked by what the presenters did and what ended up in the files.

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "model/position_line.h"
#include "model/version.h"
#include "platform/fake/fake_platform.h"
#include "platform/win32/win32_internal.h"
#include "storage/codepage.h"
#include "support/message_loop.h"
#include "support/recording_views.h"
#include "support/temp_folder.h"
#include "ui/win32/dialogs/dialog_ids.h"
#include "ui/win32/dialogs/dialogs.h"
#include "win32/test_window.h"

namespace tapvane::win32ui {
namespace {

using platform::win32::narrow;
using platform::win32::widen;

// --- Driving windows -------------------------------------------------------------------------

// The message loop of the program: keyboard navigation first, as the front end does it.
void pump() {
    // This hook sees only messages taken from the queue. What a test passes with SendMessageW goes
    // straight to the window procedure, so keys meant to move the focus or press the default
    // button have to be posted, as press() does.
    test::pumpPending(translateDialogMessage);
}

bool pumpUntil(const std::function<bool()>& done) {
    return test::pumpUntil(done, translateDialogMessage);
}

std::wstring textOf(HWND window) {
    // One unit more than the reported length, for the terminator that GetWindowTextW writes. The
    // second resize cuts the string to the count really copied: for "F1" the buffer has 3 units,
    // the call returns 2, and the terminator is dropped.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

HWND control(HWND dialog, int id) {
    const HWND found = GetDlgItem(dialog, id);
    // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT. A
    // missing control is reported here with its id, and the caller goes on with a null handle.
    EXPECT_NE(found, nullptr) << "no control " << id;
    return found;
}

std::string textOf(HWND dialog, int id) {
    return narrow(textOf(control(dialog, id)));
}

void click(HWND dialog, int id) {
    // BM_CLICK is handled before SendMessageW returns, so the presenter has already acted,
    // including any question it asks through the prompts. The pump afterwards delivers what that
    // handling left in the queue.
    SendMessageW(control(dialog, id), BM_CLICK, 0, 0);
    pump();
}

bool checked(HWND dialog, int id) {
    return SendMessageW(control(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool enabled(HWND dialog, int id) {
    return IsWindowEnabled(control(dialog, id)) != FALSE;
}

// Replaces the text of an edit control the way typing or pasting does.
void type(HWND dialog, int id, const std::string& text) {
    const HWND edit = control(dialog, id);
    // 0 to -1 selects the whole text, so the replacement below leaves nothing of the old one.
    // EM_REPLACESEL also makes a multi-line edit control report the change to its parent, which
    // setting the window text does not do.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    const std::wstring wide = widen(text);
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(wide.c_str()));
    pump();
}

// A key pressed in `target`, through the message loop.
void press(HWND target, UINT key) {
    // The lParam of a key message holds the repeat count in the low word, the scan code from bit
    // 16, the previous state in bit 30 and the release flag in bit 31. Enter has scan code 0x1C,
    // so its press carries 0x001C0001 and its release 0xC01C0001.
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(target, WM_KEYDOWN, key, scan | 1);
    PostMessageW(target, WM_KEYUP, key, scan | (1u << 31) | (1u << 30) | 1);
    pump();
}

std::vector<std::string> comboEntries(HWND combo) {
    std::vector<std::string> entries;
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // The length leaves out the terminator that CB_GETLBTEXT writes, hence the extra unit. The
        // resize after it trims the entry to the count returned.
        std::wstring entry(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)) + 1,
                           L'\0');
        entry.resize(static_cast<std::size_t>(
            SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry.data()))));
        entries.push_back(narrow(entry));
    }
    return entries;
}

std::string comboSelection(HWND combo) {
    const int index = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    // CB_GETCURSEL answers CB_ERR, which is -1, while nothing is selected. That becomes an empty
    // string here instead of an index out of range.
    if (index < 0) {
        return {};
    }
    return comboEntries(combo).at(static_cast<std::size_t>(index));
}

bool visible(HWND window) {
    // A null handle counts as hidden, so a window that was never made fails an ASSERT_TRUE on
    // this.
    return window && IsWindowVisible(window) != FALSE;
}

bool topmost(HWND window) {
    return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

// --- The program around the windows ----------------------------------------------------------

class Dialogs : public ::testing::Test {
  protected:
    // Members are destroyed in reverse order of declaration: the polling and sampling first, then
    // the window objects, then the application, and last the views, prompts, fake platform and
    // folder it was built on. Keep anything handed to the application above it.
    test::TempFolder tmp;
    platform::FakePlatform fake;
    // Tests put the replies into `answers` before the action that asks, and read the messages back
    // from `shown`, where each starts with its kind, as in "ask: " or "warn: ".
    tapvane::testing::ScriptedPrompts prompts;
    tapvane::testing::RecordingForm1View mainView;
    std::unique_ptr<Application> app;
    HWND owner = nullptr;  // stands in for the main window
    std::unique_ptr<PositionDialog> position;
    std::unique_ptr<HelpWindow> help;
    std::unique_ptr<OpenDialog> open;
    std::unique_ptr<SaveDialog> save;
    std::unique_ptr<HintWindow> hint;
    std::unique_ptr<CursorSampling> sampling;
    std::unique_ptr<HotkeyPolling> polling;

    // The order matters. The presenters are detached first so that they keep no pointer to a
    // window object about to be reset. The dialogs go before the window they were created with,
    // since destroying an owner destroys the windows it owns too. `app` and `owner` are still null
    // when a test never got through start().
    ~Dialogs() override {
        if (app) {
            app->form1.attach(nullptr, nullptr, nullptr);
            app->attach({});
        }
        position.reset();
        help.reset();
        open.reset();
        save.reset();
        hint.reset();
        if (owner) {
            DestroyWindow(owner);
        }
        // The tests share one thread and so one message queue; draining it here keeps leftovers of
        // these windows out of the next test.
        pump();
    }

    // Writes the list file, makes every window over its presenter and starts the program.
    void start(const std::vector<std::string>& lines = {}) {
        // With no lines the list file is not written at all, so the program starts in a folder
        // without one.
        if (!lines.empty()) {
            std::string text;
            for (const std::string& l : lines) {
                text += l + "\r\n";
            }
            tmp.write("Tapvane.txt", storage::encodeAnsi(text));
        }
        // The program folder is the temporary one, but the path of the executable is a made-up
        // constant. The shortcut checks in the help window test expect exactly this string.
        app = std::make_unique<Application>(storage::ProgramFolder(tmp.root()), fake.platform(),
                                            prompts, "C:\\Tapvane\\Tapvane.exe");
        owner =
            CreateWindowExW(0, L"STATIC", L"Tapvanix", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                            500, 400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        // A failed ASSERT leaves start() only, not the test that called it. The destructor accepts
        // whatever had been made up to that point.
        ASSERT_NE(owner, nullptr);
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        // Each window object takes its presenter from `app`, so the application has to exist
        // before any of them.
        position = std::make_unique<PositionDialog>(app->form1.form8());
        help = std::make_unique<HelpWindow>(app->form4);
        open = std::make_unique<OpenDialog>(app->form5);
        save = std::make_unique<SaveDialog>(app->form6);
        hint = std::make_unique<HintWindow>(app->form9);
        position->create(instance, owner);
        help->create(instance, owner);
        open->create(instance, owner);
        save->create(instance, owner);
        hint->create(instance, owner);
        for (HWND w : windows()) {
            ASSERT_NE(w, nullptr);
            ASSERT_FALSE(visible(w)) << "made hidden";
        }
        // Attaching has to come after the windows are created and before app->start(), because
        // starting already shows the hint window through the view given here.
        app->attach({&mainView, position.get(), help.get(), open.get(), save.get(), hint.get()});
        // The callbacks ignore their argument: no real timer is switched on or off by them in
        // these tests.
        sampling = std::make_unique<CursorSampling>(app->form1, fake, [](bool) {});
        polling = std::make_unique<HotkeyPolling>(app->form1, fake, [](bool) {});
        app->start(*sampling, *polling);
        pump();
    }

    // Dereferences all five window objects, so it may be called only once start() has made them.
    std::vector<HWND> windows() const {
        return {position->hwnd(), help->hwnd(), open->hwnd(), save->hwnd(), hint->hwnd()};
    }

    // Undoes the encoding that the list file is stored in, so that its content can be compared
    // with the UTF-8 literals of the tests.
    std::string listFile() const { return storage::decodeAnsi(tmp.read("Tapvane.txt")); }

    void openPositionDialogFor(int line) {
        // The line is a zero-based index. It is selected first because openPositionDialog() takes
        // no argument and works on the current selection.
        app->form1.listSelectionChanged({static_cast<std::size_t>(line)}, line);
        app->form1.openPositionDialog();
        pump();
    }
};

// --- Position dialog -------------------------------------------------------------------------

TEST_F(Dialogs, PositionDialogShowsTheLineAndConfirmRewritesIt) {
    namespace id = ids::form8;
    // The second line is the one opened, so the first can show at the end that its neighbour was
    // left alone. Its hotkey sets both modifiers and a key, and its text has a space and a line
    // break, which are stored encoded.
    start({fullLayout("10", "20", "默认", "F1", ""),
           fullLayout("30", "40", "默认", "Ctrl+Shift+F3", encodeTypedText("a b\r\nc"))});
    openPositionDialogFor(1);
    const HWND dialog = position->hwnd();
    ASSERT_TRUE(visible(dialog));
    EXPECT_TRUE(topmost(dialog));
    EXPECT_EQ(narrow(textOf(dialog)), "点击热键设定");
    EXPECT_EQ(textOf(dialog, id::kPositionLabel), "点击(30,40)，使用热键");
    EXPECT_TRUE(checked(dialog, id::kCheckC1));
    EXPECT_TRUE(checked(dialog, id::kCheckS1));
    const HWND combo = control(dialog, id::kComboB);
    EXPECT_EQ(comboEntries(combo), Form8::comboEntries());
    EXPECT_EQ(comboSelection(combo), "F3");
    EXPECT_EQ(textOf(dialog, id::kTextSkey), "a b\r\nc");

    click(dialog, id::kCheckS1);            // Shift off
    SendMessageW(combo, WM_CHAR, L'Q', 0);  // picks "Q" as typing in the closed list does
    pump();
    EXPECT_EQ(comboSelection(combo), "Q");
    // Enter in the text box is a line break, not "确定".
    type(dialog, id::kTextSkey, "你好 世界");
    press(control(dialog, id::kTextSkey), VK_RETURN);
    ASSERT_TRUE(visible(dialog));
    SendMessageW(control(dialog, id::kTextSkey), WM_CHAR, L'!', 1);
    // The presenter already holds the text before "确定" is clicked: it follows each change of the
    // box. The line break comes from the Enter and the "!" from the character sent after it.
    EXPECT_EQ(app->form1.form8().text(), "你好 世界\r\n!");
    click(dialog, id::kOkButton);

    EXPECT_FALSE(visible(dialog));
    EXPECT_FALSE(app->form1.form8().isOpen());
    // Ctrl stayed ticked, Shift was cleared and F3 gave way to Q, hence Ctrl+Q. In the stored text
    // the space is written as `{Space`} and the line break as `{Enter`}.
    const std::string rewritten =
        fullLayout("30", "40", "默认", "Ctrl+Q", "你好`{Space`}世界`{Enter`}!");
    EXPECT_EQ(app->form1.list().line(1), rewritten);
    EXPECT_EQ(app->form1.list().line(0), fullLayout("10", "20", "默认", "F1", ""));
    // Confirming also saves: the rewritten line is in the file without any further command.
    EXPECT_NE(listFile().find(rewritten + "\r\n"), std::string::npos) << listFile();
}

// Runs the same edits through three ways of leaving the dialog. Each pass opens it afresh, ticks
// Ctrl and enters a text, so there is something to throw away, then compares both the list in
// memory and the file on disk.
TEST_F(Dialogs, PositionDialogClosedWithoutConfirmChangesNothing) {
    namespace id = ids::form8;
    start({fullLayout("10", "20", "默认", "F1", "")});
    // Lets the program write the list file itself first, so the comparison below is between two
    // states of its own output and not with the text the fixture wrote.
    app->form1.savePara();
    const std::string before = tmp.read("Tapvane.txt");
    struct Way {
        const char* name;
        std::function<void(HWND)> close;
    };
    const Way ways[] = {
        {"取消", [](HWND d) { click(d, id::kCancelButton); }},
        {"close box",
         [](HWND d) {
             // The default window procedure turns SC_CLOSE into WM_CLOSE, so this takes the route
             // of the close box, while the next entry starts one step later.
             SendMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0);
             pump();
         }},
        {"close request",
         [](HWND d) {
             SendMessageW(d, WM_CLOSE, 0, 0);
             pump();
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        openPositionDialogFor(0);
        const HWND dialog = position->hwnd();
        ASSERT_TRUE(visible(dialog));
        click(dialog, id::kCheckC1);
        type(dialog, id::kTextSkey, "xyz");
        way.close(dialog);
        EXPECT_FALSE(visible(dialog));
        EXPECT_FALSE(app->form1.form8().isOpen());
        EXPECT_EQ(app->form1.list().line(0), fullLayout("10", "20", "默认", "F1", ""));
        EXPECT_EQ(tmp.read("Tapvane.txt"), before);
    }
    // Opened again, it shows the line as it is, not what was thrown away.
    openPositionDialogFor(0);
    // The last pass had ticked Ctrl and entered "xyz"; neither may show up now.
    EXPECT_FALSE(checked(position->hwnd(), id::kCheckC1));
    EXPECT_EQ(textOf(position->hwnd(), id::kTextSkey), "");
}

// Esc is also the program's global key that hides the main window: pressed in the dialog, it
// must neither close it nor throw away what was entered. Each real Esc is followed by a key
// whose effect shows that the input has been through the dialog.
TEST_F(Dialogs, PositionDialogKeepsWhatWasEnteredWhenEscIsPressed) {
    namespace id = ids::form8;
    using platform::win32::test::injectKey;
    start({fullLayout("10", "20", "默认", "F1", "")});
    openPositionDialogFor(0);
    const HWND dialog = position->hwnd();
    ASSERT_TRUE(visible(dialog));
    click(dialog, id::kCheckC1);
    type(dialog, id::kTextSkey, "xyz");
    // Injected keys go to whichever window has the foreground, unlike the messages the other tests
    // send to a control. Without the foreground the keys would land elsewhere, so the test is
    // skipped.
    SetForegroundWindow(dialog);
    pump();
    if (GetForegroundWindow() != dialog) {
        GTEST_SKIP() << "the dialog could not be brought to the foreground";
    }
    const HWND combo = control(dialog, id::kComboB);
    // `target` is the control given the focus, `after` the key injected behind Esc, and `seen` the
    // condition that shows its effect.
    struct Step {
        const char* name;
        int target;
        WORD after;
        std::function<bool()> seen;
    };
    // The steps build on each other and on the edits above: "a" is added to "xyz", the list goes
    // to Q, and Space ticks Shift. Changing or reordering one affects the line expected at the
    // end.
    const Step steps[] = {
        {"text", id::kTextSkey, 'A',
         [&] { return textOf(dialog, id::kTextSkey) == "xyza"; }},
        {"list", id::kComboB, 'Q', [&] { return comboSelection(combo) == "Q"; }},
        {"check box", id::kCheckS1, VK_SPACE, [&] { return checked(dialog, id::kCheckS1); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        SetFocus(control(dialog, step.target));
        pump();
        // If the focus were elsewhere, the key after Esc would miss its control and the wait below
        // would only time out.
        ASSERT_EQ(GetFocus(), control(dialog, step.target));
        // The caret after the text, whatever focusing the text box selected.
        SendMessageW(control(dialog, id::kTextSkey), EM_SETSEL, 3, 3);
        for (const WORD key : {static_cast<WORD>(VK_ESCAPE), step.after}) {
            ASSERT_TRUE(injectKey(key, false));
            ASSERT_TRUE(injectKey(key, true));
        }
        ASSERT_TRUE(pumpUntil(step.seen)) << "the key after Esc never arrived";
        EXPECT_TRUE(visible(dialog));
        EXPECT_TRUE(app->form1.form8().isOpen());
    }
    EXPECT_TRUE(checked(dialog, id::kCheckC1));
    click(dialog, id::kOkButton);
    EXPECT_FALSE(visible(dialog));
    // Everything entered around the three Esc presses is here: Ctrl from before the first, "xyza",
    // Q and Shift from the steps. An Esc that reset any of it would show as a different line.
    EXPECT_EQ(app->form1.list().line(0), fullLayout("10", "20", "默认", "Ctrl+Shift+Q", "xyza"));
}

// A text the click cannot type as written is warned of on "确定": No goes back to the text with
// nothing written, Yes keeps it as entered.
TEST_F(Dialogs, PositionDialogWarnsOfATextThatCannotBeTypedAsWritten) {
    namespace id = ids::form8;
    start({fullLayout("10", "20", "默认", "F1", "")});
    openPositionDialogFor(0);
    const HWND dialog = position->hwnd();
    ASSERT_TRUE(visible(dialog));
    type(dialog, id::kTextSkey, "50%");

    // Set before the click, because the question is asked and answered while click() is still
    // sending its message.
    prompts.answers = {false};
    click(dialog, id::kOkButton);
    // Exactly one message since the start, so the start-up itself has asked or reported nothing.
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0], "ask: " + Form8::untypableTextWarning("50%"));
    EXPECT_TRUE(visible(dialog));
    EXPECT_EQ(textOf(dialog, id::kTextSkey), "50%");
    EXPECT_EQ(app->form1.list().line(0), fullLayout("10", "20", "默认", "F1", ""));

    prompts.answers = {true};
    click(dialog, id::kOkButton);
    EXPECT_FALSE(visible(dialog));
    // After Yes the percent sign is stored as it was entered, neither encoded nor removed.
    EXPECT_EQ(app->form1.list().line(0), fullLayout("10", "20", "默认", "F1", "50%"));
}

// --- Help window -----------------------------------------------------------------------------

TEST_F(Dialogs, HelpWindowSwitchesTextsCopiesChecksAndCloses) {
    namespace id = ids::form4;
    // One file has CR LF line ends and the other bare line feeds, so both kinds go through the
    // text box. They are written before the start, with the names the presenter reads.
    tmp.write(Form4::kHelpFile, storage::encodeAnsi("帮助第一行\r\n第二行"));
    tmp.write(Form4::kHotkeyFile, storage::encodeAnsi("F12 记录位置\nF11 重新记录\n"));
    start();
    app->form4.open();
    pump();
    const HWND window = help->hwnd();
    ASSERT_TRUE(visible(window));
    EXPECT_TRUE(topmost(window));
    EXPECT_EQ(narrow(textOf(window)), "帮助");
    EXPECT_EQ(textOf(window, id::kShownText), "帮助第一行\r\n第二行");
    EXPECT_EQ(textOf(window, id::kEmailLabel), app->form4.emailLabel());
    EXPECT_EQ(textOf(window, id::kQQLabel), app->form4.qqLabel());

    click(window, id::kSwitchTextButton);
    EXPECT_EQ(narrow(textOf(window)), "热键");
    // The button names the text it would switch to, not the one on display.
    EXPECT_EQ(textOf(window, id::kSwitchTextButton), "显示帮助内容");
    // Line feeds alone are line breaks in the box as well.
    EXPECT_EQ(textOf(window, id::kShownText), "F12 记录位置\r\nF11 重新记录\r\n");

    // From the first Chinese character of the first line into the second line.
    SendMessageW(control(window, id::kShownText), EM_SETSEL, 4, 13);
    click(window, id::kCopyButton);
    // Positions 4 to 13 count UTF-16 units with the end excluded: "F12 " takes 0 to 3, the four
    // Chinese characters 4 to 7, CR LF 8 and 9, and "F11" 10 to 12.
    EXPECT_EQ(fake.clipboard, "记录位置\r\nF11");

    click(window, id::kCheckUpdateButton);
    EXPECT_FALSE(enabled(window, id::kCheckUpdateButton)) << "disabled while the check runs";
    // The fake platform holds the request until the test answers it, which is what makes the
    // disabled state of the button observable.
    ASSERT_EQ(fake.pendingRequests(), 1u);
    // The version stands between "VER=" and "[`]"; the letters around them show that it is picked
    // out of a longer page. It equals the running version, so the message says there is nothing
    // newer.
    ASSERT_TRUE(fake.answerNext({true, 200, "xxVER=" + versionText() + "[`]yy", ""}));
    pump();
    EXPECT_TRUE(enabled(window, id::kCheckUpdateButton));
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown.back(),
              "plain: 最新版本为：" + versionText() + "，您正在使用此最新版本。");

    click(window, id::kDesktopShortcutButton);
    EXPECT_EQ(prompts.shown.back(), "plain: 桌面快捷方式建立完成！");
    click(window, id::kStartupShortcutButton);
    EXPECT_EQ(prompts.shown.back(), "plain: 启动组快捷方式建立完成！");
    EXPECT_EQ(fake.logged("shortcut "),
              (std::vector<std::string>{"desktop Tapvanix C:\\Tapvane\\Tapvane.exe",
                                        "startup Tapvanix C:\\Tapvane\\Tapvane.exe"}));

    // A press and a release at the corner of the control make the click. The address expected is
    // read from the presenter, so changing the link does not break the test.
    SendMessageW(control(window, id::kServiceLink), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    SendMessageW(control(window, id::kServiceLink), WM_LBUTTONUP, 0, 0);
    pump();
    EXPECT_EQ(fake.logged("open "), std::vector<std::string>{app->form4.links().chatPage});

    click(window, id::kCloseButton);
    EXPECT_FALSE(visible(window));
    EXPECT_FALSE(app->form4.isOpen());

    // Each opening starts with the help text; the frame closes it too.
    app->form4.open();
    pump();
    ASSERT_TRUE(visible(window));
    // The window was closed while it showed the hotkeys, so this title proves that the choice is
    // reset and not remembered.
    EXPECT_EQ(narrow(textOf(window)), "帮助");
    EXPECT_EQ(textOf(window, id::kSwitchTextButton), "显示热键内容");
    SendMessageW(window, WM_CLOSE, 0, 0);
    pump();
    EXPECT_FALSE(visible(window));
    EXPECT_FALSE(app->form4.isOpen());
}

// --- Open dialog -----------------------------------------------------------------------------

TEST_F(Dialogs, OpenDialogListsDeletesAndOpensSchemes) {
    namespace id = ids::form5;
    // A scheme is a pair of files, settings and list, sharing a name before the suffix. The plain
    // notes.txt written below lacks the suffix and must stay out of the list.
    for (const char* name : {"工作", "游戏", "Spare"}) {
        tmp.write(std::string(name) + "_tapvane.ini", "[Main]\r\n");
        tmp.write(std::string(name) + "_tapvane.txt", "");
    }
    tmp.write("notes.txt", "");
    start();
    app->form3.menuCommand(SchemeMenuItem::Open);
    pump();
    const HWND dialog = open->hwnd();
    ASSERT_TRUE(visible(dialog));
    EXPECT_EQ(narrow(textOf(dialog)), "打开");
    EXPECT_FALSE(mainView.shown) << "the main window goes to the tray meanwhile";
    const HWND combo = control(dialog, id::kSchemeList);
    std::vector<std::string> listed = comboEntries(combo);
    // The list has to match the presenter's order exactly. Only the copy compared with fixed names
    // is sorted, so no particular order is demanded of the folder scan. "Spare" is expected in
    // lower case.
    EXPECT_EQ(listed, app->form5.entries());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"spare", "工作", "游戏"}));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);

    // Delete the entry picked in the list, after the question.
    press(combo, VK_DOWN);
    EXPECT_EQ(app->form5.selectedIndex(), 1);
    // Copied before the deletion, since the entry is gone from the presenter afterwards. It is
    // looked up and not written out because which scheme comes second is not fixed.
    const std::string doomed = app->form5.entries()[1];
    prompts.answers = {true};
    click(dialog, id::kDeleteButton);
    EXPECT_EQ(prompts.shown.back(), "ask: 确定删除点击方案 - “" + doomed + "”吗？");
    EXPECT_FALSE(tmp.exists(doomed + "_tapvane.ini"));
    EXPECT_FALSE(tmp.exists(doomed + "_tapvane.txt"));
    EXPECT_EQ(comboEntries(combo), app->form5.entries());
    EXPECT_EQ(comboEntries(combo).size(), 2u);

    // Open: the program ends through the main window's shutdown and records the scheme.
    click(dialog, id::kOpenAtNextStartBox);
    EXPECT_TRUE(app->form5.openAtNextStart());
    // Read while the dialog is still up; after the deletion it is one of the two schemes left.
    const std::string chosen = comboSelection(combo);
    prompts.answers = {false};  // no saving of the working settings as a new scheme
    click(dialog, id::kOpenButton);
    EXPECT_FALSE(visible(dialog));
    EXPECT_TRUE(mainView.quitCalled);
    // The choice for the next start is written to a file separate from the schemes, by the name
    // picked in the list.
    EXPECT_NE(storage::decodeAnsi(tmp.read("Tapvane.inf")).find("CurrentConfigFile=" + chosen),
              std::string::npos);
}

// With no scheme files in the folder the dialog still opens, but only cancelling is left. Closing
// it must bring the main window back, unlike opening a scheme, which ends the program.
TEST_F(Dialogs, OpenDialogWithoutSchemesSaysSoAndCloses) {
    namespace id = ids::form5;
    start();
    app->form3.menuCommand(SchemeMenuItem::Open);
    pump();
    const HWND dialog = open->hwnd();
    ASSERT_TRUE(visible(dialog));
    EXPECT_EQ(prompts.shown.back(), "warn: 没有可以打开的点击方案！");
    EXPECT_FALSE(enabled(dialog, id::kOpenButton));
    EXPECT_FALSE(enabled(dialog, id::kDeleteButton));
    EXPECT_TRUE(enabled(dialog, id::kCancelButton));
    press(control(dialog, id::kSchemeList), VK_RETURN);  // the disabled "打开" does nothing
    EXPECT_TRUE(visible(dialog));
    EXPECT_FALSE(mainView.quitCalled);

    SendMessageW(dialog, WM_CLOSE, 0, 0);
    pump();
    EXPECT_FALSE(visible(dialog));
    EXPECT_FALSE(app->form5.isOpen());
    EXPECT_TRUE(mainView.shown);
}

// --- Save dialog -----------------------------------------------------------------------------

TEST_F(Dialogs, SaveDialogSavesUnderTheTypedName) {
    namespace id = ids::form6;
    start({fullLayout("10", "20", "默认", "F1", "")});
    app->form1.fileMenuClick();  // "文件" writes the working files, then pops up the menu
    app->form3.menuCommand(SchemeMenuItem::SaveAs);
    pump();
    const HWND dialog = save->hwnd();
    ASSERT_TRUE(visible(dialog));
    EXPECT_EQ(narrow(textOf(dialog)), "保存方案");
    EXPECT_FALSE(mainView.shown);

    click(dialog, id::kSaveButton);
    EXPECT_EQ(prompts.shown.back(), "info: 请填写方案名称!");
    EXPECT_TRUE(visible(dialog)) << "stays open for a name";

    SetWindowTextW(control(dialog, id::kSchemeNameText), L"新方案");
    pump();
    // The presenter has the name as soon as the box changes, before "保存" is pressed.
    EXPECT_EQ(app->form6.text(), "新方案");
    // Tab goes on to "保存"; Enter in the name is "保存".
    const HWND name = control(dialog, id::kSchemeNameText);
    // press() posts its keys, so Tab and Enter pass the dialog's keyboard navigation. The focus is
    // set back before Enter, so that Enter is tried from the name box and not on the button Tab
    // reached.
    SetFocus(name);
    press(name, VK_TAB);
    EXPECT_EQ(GetFocus(), control(dialog, id::kSaveButton));
    SetFocus(name);
    press(name, VK_RETURN);

    EXPECT_FALSE(visible(dialog));
    EXPECT_EQ(prompts.shown.back(), "info: 点击方案“新方案”已经保存。");
    ASSERT_TRUE(tmp.exists("新方案_tapvane.ini"));
    ASSERT_TRUE(tmp.exists("新方案_tapvane.txt"));
    // The scheme's files are byte for byte the working files.
    EXPECT_EQ(tmp.read("新方案_tapvane.ini"), tmp.read("Tapvane.ini"));
    EXPECT_EQ(tmp.read("新方案_tapvane.txt"), tmp.read("Tapvane.txt"));
    EXPECT_EQ(app->form1.currentSchemeName(), "新方案");
    EXPECT_TRUE(mainView.shown);

    // Opened again it starts empty; the frame's close is "取消".
    app->form3.menuCommand(SchemeMenuItem::SaveAs);
    pump();
    ASSERT_TRUE(visible(dialog));
    EXPECT_EQ(textOf(dialog, id::kSchemeNameText), "");
    SetWindowTextW(control(dialog, id::kSchemeNameText), L"另一个");
    SendMessageW(dialog, WM_CLOSE, 0, 0);
    pump();
    EXPECT_FALSE(visible(dialog));
    EXPECT_FALSE(tmp.exists("另一个_tapvane.ini"));
    EXPECT_TRUE(mainView.shown);
}

// Saving under a new name through the real dialog keeps what the window holds: a line moved
// while the dialog was open is in the scheme, and the per-position dialog open on one of two
// lines with the same x and y still rewrites that line after the reload.
TEST_F(Dialogs, SaveDialogKeepsUnsavedEditsAndThePositionDialogOnItsLine) {
    namespace id = ids::form6;
    start({fullLayout("10", "20", "默认", "F1", ""), fullLayout("10", "20", "默认", "F2", "")});
    openPositionDialogFor(1);
    const HWND positionDialog = position->hwnd();
    ASSERT_TRUE(visible(positionDialog));
    // This choice of Q stays unconfirmed in the position dialog through the whole save. It must
    // not get into the scheme, and it must not be lost either.
    SendMessageW(control(positionDialog, ids::form8::kComboB), WM_CHAR, L'Q', 0);
    pump();

    app->form1.fileMenuClick();
    app->form3.menuCommand(SchemeMenuItem::SaveAs);
    pump();
    const HWND dialog = save->hwnd();
    ASSERT_TRUE(visible(dialog));
    app->form1.cpmoveup();  // the F2 line goes first; nothing is saved yet
    SetWindowTextW(control(dialog, id::kSchemeNameText), L"新方案");
    click(dialog, id::kSaveButton);
    ASSERT_FALSE(visible(dialog));

    // The saved order is the moved one, and the first line still has F2, because the position
    // dialog has not been confirmed yet.
    const std::string moved = fullLayout("10", "20", "默认", "F2", "") + "\r\n" +
                              fullLayout("10", "20", "默认", "F1", "") + "\r\n";
    EXPECT_EQ(storage::decodeAnsi(tmp.read("新方案_tapvane.txt")), moved);
    ASSERT_TRUE(visible(positionDialog));
    click(positionDialog, ids::form8::kOkButton);
    EXPECT_FALSE(visible(positionDialog));
    // The dialog was opened on index 1 and its line now stands at index 0. Both lines are at
    // 10,20, so the coordinates alone could not tell them apart; a dialog that kept the old index
    // would have overwritten the F1 line.
    EXPECT_EQ(app->form1.list().lines(),
              (std::vector<std::string>{fullLayout("10", "20", "默认", "Q", ""),
                                        fullLayout("10", "20", "默认", "F1", "")}));
}

// Closing the main window and agreeing to save opens the save dialog in the middle of the
// shutdown. Giving up on a name there drops the saving but not the shutdown, which goes on to
// quit.
TEST_F(Dialogs, SaveDialogClosedByItsFrameLetsTheShutdownFinish) {
    start();
    prompts.answers = {true, true};  // quit: yes; save the settings as a scheme: yes
    app->form1.close();
    pump();
    const HWND dialog = save->hwnd();
    ASSERT_TRUE(visible(dialog)) << "the shutdown waits for a name";
    EXPECT_FALSE(mainView.quitCalled);
    SendMessageW(dialog, WM_CLOSE, 0, 0);
    pump();
    EXPECT_FALSE(visible(dialog));
    EXPECT_TRUE(mainView.quitCalled);
}

// --- Start-up hint ---------------------------------------------------------------------------

TEST_F(Dialogs, HintShowsAtStartOnTopAndClosesByItsButton) {
    start();
    // Nothing was opened by hand: the start itself shows this window.
    const HWND window = hint->hwnd();
    ASSERT_TRUE(visible(window));
    EXPECT_TRUE(topmost(window));
    EXPECT_EQ(textOf(window, ids::form9::kVersionLabel), "版本：" + versionText());
    EXPECT_EQ(textOf(window, ids::form9::kHintText), Form9::kTrustHint);
    click(window, ids::form9::kOkButton);
    EXPECT_FALSE(visible(window));
    EXPECT_FALSE(app->form9.isOpen());
}

TEST_F(Dialogs, HintClosesByItself) {
    start();
    const HWND window = hint->hwnd();
    ASSERT_TRUE(visible(window));
    // Taken after start() has returned, so the time printed is a little shorter than the hint was
    // really up. It is for information only; the check is that the hint closes before the wait
    // gives up.
    const ULONGLONG shown = GetTickCount64();
    EXPECT_TRUE(pumpUntil([&] { return !app->form9.isOpen(); }));
    EXPECT_FALSE(visible(window));
    std::printf("the hint closed itself after %llu ms\n",
                static_cast<unsigned long long>(GetTickCount64() - shown));
}

// --- Layout ----------------------------------------------------------------------------------

// Every control inside its window, with its caption fitting on it: the layout is in fixed
// pixels, so a caption too long for its button would be cut off.
void expectControlsFit(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    // Walks the direct children through their sibling links, so a new control is covered without
    // being listed here.
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        SCOPED_TRACE(narrow(textOf(c)) + " #" + std::to_string(GetDlgCtrlID(c)));
        RECT box{};
        GetWindowRect(c, &box);
        // Turns the screen rectangle into client coordinates of the window. A RECT is laid out as
        // two points, hence the count of 2.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&box), 2);
        wchar_t name[32] = {};
        GetClassNameW(c, name, 32);
        const std::wstring cls = name;
        EXPECT_GE(box.left, 0);
        EXPECT_GE(box.top, 0);
        EXPECT_LE(box.right, client.right);
        if (cls != L"ComboBox") {  // whose box includes the open list
            EXPECT_LE(box.bottom, client.bottom);
        }

        const std::wstring caption = textOf(c);
        // Only captions meant for one line are measured. A taller label may wrap its text, so its
        // full width says nothing about whether it fits.
        const bool oneLine = cls == L"Button" || (cls == L"Static" && box.bottom - box.top < 30);
        if (caption.empty() || !oneLine) {
            continue;
        }
        const HDC dc = GetDC(c);
        // A fresh device context has the system's default font, so the control's own has to be
        // selected or the widths would belong to another font. The old one is put back before the
        // context is released.
        const HGDIOBJ old =
            SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0)));
        SIZE extent{};
        GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, old);
        ReleaseDC(c, dc);
        EXPECT_LE(metrics.tmHeight, box.bottom - box.top);
        // Room for the frame of a button, the box of a check box, the line of a frame.
        const LONG type = GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK;
        int room = 0;
        if (cls == L"Button") {
            // The allowances are for text 16 pixels high and grow with the font: at a height of 32
            // a check box needs 40 extra pixels, a group box 32 and any other button 16. Labels
            // need none.
            room = type == BS_AUTOCHECKBOX ? 20 : type == BS_GROUPBOX ? 16 : 8;
            room = MulDiv(room, metrics.tmHeight, 16);
        }
        EXPECT_LE(extent.cx + room, box.right - box.left) << "caption " << extent.cx << " px";
    }
}

// The left and top of a client rectangle are always 0, so right and bottom are its width and
// height.
SIZE clientSize(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return {client.right, client.bottom};
}

// Moved to a screen of another DPI, a window takes the size and fonts of that DPI, and back.
TEST_F(Dialogs, ControlsFitTheirWindowsAtEveryDpi) {
    start();
    for (HWND window : windows()) {
        SCOPED_TRACE(narrow(textOf(window)));
        const UINT created = GetDpiForWindow(window);
        // Every later size is computed from this one, not from the step before, so rounding must
        // not pile up over the changes. A width of 300 at 96 dpi has to be 450 at 144, 375 at 120,
        // 600 at 192 and 300 again.
        const SIZE atCreation = clientSize(window);
        expectControlsFit(window);
        // The list goes up, down and up again, and ends with the DPI the window was made at, which
        // checks the way back.
        for (UINT dpi : {144u, 120u, 192u, created}) {
            SCOPED_TRACE(dpi);
            // This is the window's present rectangle, not one scaled for the new DPI as the system
            // would suggest. The expected size can therefore come only from the window's own
            // calculation.
            RECT suggested{};
            GetWindowRect(window, &suggested);
            SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                         reinterpret_cast<LPARAM>(&suggested));
            const SIZE size = clientSize(window);
            EXPECT_NEAR(size.cx,
                        MulDiv(atCreation.cx, static_cast<int>(dpi), static_cast<int>(created)), 1);
            EXPECT_NEAR(size.cy,
                        MulDiv(atCreation.cy, static_cast<int>(dpi), static_cast<int>(created)), 1);
            expectControlsFit(window);
        }
    }
}

}  // namespace
}  // namespace tapvane::win32ui
