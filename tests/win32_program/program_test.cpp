// Tapvane.exe end to end under Wine: the program runs from a program folder of the test's own,
// keys are injected into the desktop's input as a user presses them, and a window of the test's
// own records the clicks and the text that reach it.

#include <windows.h>
#include <windowsx.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/version.h"
#include "platform/win32/single_instance.h"
#include "storage/codepage.h"
#include "storage/files.h"
#include "storage/ini.h"
#include "support/temp_folder.h"
#include "win32/test_window.h"

namespace tapvane {
namespace {

namespace fs = std::filesystem;
using platform::win32::test::injectKey;
using platform::win32::test::pumpPending;
using platform::win32::test::pumpUntil;
using platform::win32::test::TestWindow;

// The build writes the program's path as the build machine names it; under Wine a path from
// the root is one on drive Z:.
fs::path programPath() {
    std::string path = TAPVANE_EXE;
    if (!path.empty() && path[0] == '/') {
        path = "Z:" + path;
    }
    return fs::u8path(path);
}

void wait(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (GetTickCount64() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        pumpPending();
    }
}

// Presses a combination as a person does: modifiers, the key held briefly, all released.
void press(std::initializer_list<WORD> keys) {
    for (WORD k : keys) {
        EXPECT_TRUE(injectKey(k, false));
    }
    wait(60);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
        EXPECT_TRUE(injectKey(*it, true));
    }
}

std::wstring windowText(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

struct Search {
    DWORD process;
    const wchar_t* className;
    std::wstring text;  // a part of the window's text or of a child's text
    HWND found = nullptr;
};

BOOL CALLBACK childHasText(HWND child, LPARAM data) {
    auto* s = reinterpret_cast<Search*>(data);
    if (windowText(child).find(s->text) != std::wstring::npos) {
        s->found = child;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK matchWindow(HWND window, LPARAM data) {
    auto* s = reinterpret_cast<Search*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t cls[128] = {};
    GetClassNameW(window, cls, 128);
    if (owner != s->process || !IsWindowVisible(window) || std::wstring(cls) != s->className) {
        return TRUE;
    }
    if (windowText(window).find(s->text) != std::wstring::npos) {
        s->found = window;
        return FALSE;
    }
    Search inner{s->process, s->className, s->text};
    EnumChildWindows(window, &childHasText, reinterpret_cast<LPARAM>(&inner));
    if (inner.found != nullptr) {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}

class Program : public testing::Test {
  protected:
    void SetUp() override {
        const fs::path exe = programPath();
        const fs::path folder = fs::u8path(tmp.root());
        fs::copy_file(exe, folder / "Tapvane.exe");
        for (const auto& entry : fs::directory_iterator(exe.parent_path())) {
            if (entry.path().extension() == ".txt") {
                fs::copy_file(entry.path(), folder / entry.path().filename());
            }
        }
        // No hint sound: Beep would hold each click run for its length.
        tmp.write("Tapvane.ini", "[Main]\r\nClickHintSound=0\r\n");
    }

    void TearDown() override {
        if (info_.hProcess != nullptr) {
            if (running()) {
                TerminateProcess(info_.hProcess, 1);
                WaitForSingleObject(info_.hProcess, 5000);
            }
            CloseHandle(info_.hProcess);
        }
    }

    void writeList(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& l : lines) {
            text += l + "\r\n";
        }
        tmp.write("Tapvane.txt", storage::encodeAnsi(text));
    }

    std::string listFile() const { return storage::decodeAnsi(tmp.read("Tapvane.txt")); }

    bool running() const {
        return info_.hProcess != nullptr && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
    }

    // Starts the program and waits for its main window.
    HWND launch() {
        std::wstring command = L"\"" + fs::u8path(tmp.path("Tapvane.exe")).wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            fs::u8path(tmp.root()).wstring().c_str(), &startup, &info_)) {
            ADD_FAILURE() << "the program did not start";
            info_ = PROCESS_INFORMATION{};
            return nullptr;
        }
        CloseHandle(info_.hThread);
        const std::wstring title = L"Tapvanix V " + fs::u8path(versionText()).wstring() + L" ";
        HWND main = nullptr;
        pumpUntil([&] {
            main = FindWindowW(L"TapvaneMainWindow", title.c_str());
            return main != nullptr && IsWindowVisible(main);
        });
        EXPECT_NE(main, nullptr) << "the main window never appeared";
        wait(300);  // let its timers start
        return main;
    }

    // A visible message box of the program whose text contains `text`.
    HWND messageBox(const std::wstring& text) {
        Search s{info_.dwProcessId, L"#32770", text};
        pumpUntil([&] {
            s.found = nullptr;
            EnumWindows(&matchWindow, reinterpret_cast<LPARAM>(&s));
            return s.found != nullptr;
        });
        return s.found;
    }

    // Presses `keys` until the target has seen `count` button-down messages of `message`; the
    // first key after a change of the foreground window now and then gets lost in Wine.
    bool pressUntil(TestWindow& target, UINT message, std::size_t count,
                    std::initializer_list<WORD> keys) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            press(keys);
            const ULONGLONG end = GetTickCount64() + 3000;
            while (GetTickCount64() < end) {
                if (target.eventsOf(message).size() >= count) {
                    return true;
                }
                wait(20);
            }
        }
        return false;
    }

    test::TempFolder tmp;
    PROCESS_INFORMATION info_{};
};

TEST_F(Program, AHotkeyClicksAtItsPositionAndTypesItsText) {
    // Far from the middle of the screen, where the program's own windows come up.
    TestWindow target(L"click target", 900, 700, 300, 250);
    ASSERT_NE(target.handle(), nullptr);
    writeList({"1000 760 单击.左键 F3 Ab中文", "1060 830 单击.右键 Shift+F4"});
    tmp.write("Tapvane.ini", "[Main]\r\nClickHintSound=0\r\nwindowOnTop=1\r\n");
    const HWND main = launch();
    ASSERT_NE(main, nullptr);

    // The window as the start-up makes it: translucent and of its fixed size (the virtual
    // display has 96 dpi). Whether it is kept on top cannot be seen here: Wine reports no
    // WS_EX_TOPMOST to other programs and keeps no faithful z-order without a window manager.
    const LONG_PTR ex = GetWindowLongPtrW(main, GWL_EXSTYLE);
    ASSERT_TRUE(ex & WS_EX_LAYERED);
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(main, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 220);
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));
    RECT client{};
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, 567);
    EXPECT_EQ(client.bottom, 246);
    EXPECT_FALSE(GetWindowLongPtrW(main, GWL_STYLE) & WS_MAXIMIZEBOX);

    ASSERT_TRUE(target.activate()) << "the target did not get the keyboard focus";

    ASSERT_TRUE(pressUntil(target, WM_LBUTTONDOWN, 1, {VK_F3})) << "F3 clicked nothing";
    const auto lefts = target.eventsOf(WM_LBUTTONDOWN);
    ASSERT_EQ(lefts.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(lefts[0].lParam), 100);
    EXPECT_EQ(GET_Y_LPARAM(lefts[0].lParam), 60);
    const std::wstring expected = L"Ab\u4e2d\u6587";  // Ab中文
    EXPECT_TRUE(pumpUntil([&] { return target.typed().size() >= expected.size(); }));
    EXPECT_EQ(target.typed(), expected);

    ASSERT_TRUE(pressUntil(target, WM_RBUTTONDOWN, 1, {VK_SHIFT, VK_F4}))
        << "Shift+F4 clicked nothing";
    const auto rights = target.eventsOf(WM_RBUTTONDOWN);
    ASSERT_EQ(rights.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(rights[0].lParam), 160);
    EXPECT_EQ(GET_Y_LPARAM(rights[0].lParam), 130);
    EXPECT_EQ(target.eventsOf(WM_LBUTTONDOWN).size(), 1u) << "a click of the wrong button";
    EXPECT_TRUE(running());
}

TEST_F(Program, CapturesHidesShowsAndEndsWhenAskedToClose) {
    TestWindow target(L"key target", 900, 700, 300, 250);
    writeList({});
    const HWND main = launch();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(target.activate());

    // F12 adds the sampled cursor position to the list and saves it.
    SetCursorPos(1012, 777);
    wait(300);  // one sample (100 ms) at least
    bool captured = false;
    for (int attempt = 0; attempt < 3 && !captured; ++attempt) {
        press({VK_F12});
        captured = pumpUntil([&] { return listFile().find("1012") != std::string::npos; });
    }
    ASSERT_TRUE(captured) << "F12 captured nothing; list file: " << listFile();
    EXPECT_NE(listFile().find("777"), std::string::npos);

    // Shift+PageDown hides the window to the tray, Shift+PageUp brings it back.
    target.activate();
    bool hidden = false;
    for (int attempt = 0; attempt < 3 && !hidden; ++attempt) {
        press({VK_SHIFT, VK_NEXT});
        hidden = pumpUntil([&] { return !IsWindowVisible(main); });
    }
    ASSERT_TRUE(hidden) << "the hide keys did not hide the main window";
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        press({VK_SHIFT, VK_PRIOR});
        shown = pumpUntil([&] { return IsWindowVisible(main) != FALSE; });
    }
    ASSERT_TRUE(shown) << "the show keys did not show the main window";

    // Closing asks first; No to saving the settings as a scheme ends the program.
    PostMessageW(main, WM_CLOSE, 0, 0);
    const HWND confirm = messageBox(L"\u786e\u5b9a\u8981\u9000\u51fa");  // 确定要退出
    ASSERT_NE(confirm, nullptr) << "no exit question";
    PostMessageW(confirm, WM_COMMAND, IDYES, 0);
    const HWND offer = messageBox(L"\u4fdd\u5b58\u5f53\u524d\u8bbe\u7f6e");  // 保存当前设置
    ASSERT_NE(offer, nullptr) << "no offer to save the settings as a scheme";
    PostMessageW(offer, WM_COMMAND, IDNO, 0);
    ASSERT_EQ(WaitForSingleObject(info_.hProcess, 10000), WAIT_OBJECT_0)
        << "the program did not end";
    DWORD code = 1;
    GetExitCodeProcess(info_.hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_NE(listFile().find("1012"), std::string::npos) << "the list was lost at exit";
}

// Starts the program of `folder` as a user does, with the folder as its working folder.
PROCESS_INFORMATION startIn(const std::string& folder) {
    std::wstring command = L"\"" + (fs::u8path(folder) / "Tapvane.exe").wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        fs::u8path(folder).wstring().c_str(), &startup, &info)) {
        return PROCESS_INFORMATION{};
    }
    CloseHandle(info.hThread);
    return info;
}

// The exit code once the process has ended, or STILL_ACTIVE when it goes on.
DWORD exitCode(HANDLE process) {
    DWORD code = STILL_ACTIVE;
    pumpUntil([&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; });
    GetExitCodeProcess(process, &code);
    return code;
}

struct MainOf {
    DWORD process;
    HWND found = nullptr;
};

BOOL CALLBACK visibleMainOf(HWND window, LPARAM data) {
    auto* s = reinterpret_cast<MainOf*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t cls[128] = {};
    GetClassNameW(window, cls, 128);
    if (owner == s->process && IsWindowVisible(window) &&
        std::wstring(cls) == L"TapvaneMainWindow") {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}

TEST_F(Program, ASecondStartFromTheSameFolderShowsTheFirstAndEnds) {
    TestWindow target(L"key target", 900, 700, 300, 250);
    writeList({});
    const HWND main = launch();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(target.activate());
    bool hidden = false;
    for (int attempt = 0; attempt < 3 && !hidden; ++attempt) {
        press({VK_SHIFT, VK_NEXT});
        hidden = pumpUntil([&] { return !IsWindowVisible(main); });
    }
    ASSERT_TRUE(hidden) << "the hide keys did not hide the main window";

    PROCESS_INFORMATION second = startIn(tmp.root());
    ASSERT_NE(second.hProcess, nullptr) << "the second start did not start";
    EXPECT_EQ(exitCode(second.hProcess), 0u) << "the second start did not end";
    CloseHandle(second.hProcess);
    EXPECT_TRUE(pumpUntil([&] { return IsWindowVisible(main) != FALSE; }))
        << "the first did not come back";
    EXPECT_TRUE(running());

    // A copy in another folder is a program of its own.
    test::TempFolder other;
    for (const auto& entry : fs::directory_iterator(fs::u8path(tmp.root()))) {
        const auto ext = entry.path().extension();
        if (ext == ".exe" || entry.path().filename() == "Tapvane.ini") {
            fs::copy_file(entry.path(), fs::u8path(other.root()) / entry.path().filename());
        }
    }
    PROCESS_INFORMATION third = startIn(other.root());
    ASSERT_NE(third.hProcess, nullptr);
    MainOf s{third.dwProcessId};
    EXPECT_TRUE(pumpUntil([&] {
        s.found = nullptr;
        EnumWindows(&visibleMainOf, reinterpret_cast<LPARAM>(&s));
        return s.found != nullptr;
    })) << "the program of another folder did not come up";
    EXPECT_EQ(WaitForSingleObject(third.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    TerminateProcess(third.hProcess, 1);
    WaitForSingleObject(third.hProcess, 5000);
    CloseHandle(third.hProcess);
}

// A list line of three million characters: the list box holds it cut after 4,096 characters,
// and a click and an arrow key in the box work on it.
TEST_F(Program, AHugeLineIsShownCutInTheListBox) {
    const std::string huge = "30 40 默认 F2 " + std::string(3'000'000, 'x');
    writeList({"10 20 默认 F1", huge, "50 60 默认 F3"});
    const HWND main = launch();
    ASSERT_NE(main, nullptr);
    const HWND list = FindWindowExW(main, nullptr, L"LISTBOX", nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
    const auto length = SendMessageW(list, LB_GETTEXTLEN, 1, 0);
    EXPECT_EQ(length, 4097);  // 4,096 characters and the cut mark
    std::wstring row(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(row.data()));
    EXPECT_EQ(row[static_cast<std::size_t>(length) - 1], L'\u2026');

    RECT r{};
    SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(list, WM_LBUTTONUP, 0, at);
    EXPECT_TRUE(pumpUntil([&] { return SendMessageW(list, LB_GETCARETINDEX, 0, 0) == 1; }));
    PostMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(list, WM_KEYUP, VK_DOWN, 0xC0000001);
    EXPECT_TRUE(pumpUntil([&] { return SendMessageW(list, LB_GETCARETINDEX, 0, 0) == 2; }));
    EXPECT_TRUE(running());
}

// A process of this user holds the folder's mutex and shows no window (here the test itself):
// a later start does not run beside it, and says why instead of ending without a word.
TEST_F(Program, AStartThatFindsTheFolderTakenWithoutAWindowSaysSo) {
    const HANDLE held =
        CreateMutexW(nullptr, TRUE, platform::win32::SingleInstance::mutexName(tmp.root()).c_str());
    ASSERT_NE(held, nullptr);
    info_ = startIn(tmp.root());
    ASSERT_NE(info_.hProcess, nullptr) << "the program did not start";
    // The start looks for the holder's window for ten seconds first.
    HWND box = nullptr;
    for (int attempt = 0; attempt < 4 && box == nullptr; ++attempt) {
        box = messageBox(L"没有显示窗口");
    }
    ASSERT_NE(box, nullptr) << "no message about the folder's holder";
    EXPECT_TRUE(running());
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(exitCode(info_.hProcess), 0u);
    ReleaseMutex(held);
    CloseHandle(held);
}

TEST_F(Program, TheEndOfTheSessionKeepsUnsavedEditsWithoutAsking) {
    writeList({"10 20 默认 F1"});
    const HWND main = launch();
    ASSERT_NE(main, nullptr);
    // "点击后回原位置" ticked through its own control: not saved until something saves.
    const HWND returnCursorBox = GetDlgItem(main, 1002);  // Check1
    ASSERT_NE(returnCursorBox, nullptr);
    SendMessageW(returnCursorBox, BM_CLICK, 0, 0);
    ASSERT_EQ(SendMessageW(returnCursorBox, BM_GETCHECK, 0, 0), BST_CHECKED);
    const auto returnAfterClick = [&] {
        return storage::ReadIniKey("Main", "ReturnAfterClick", tmp.path("Tapvane.ini"));
    };
    ASSERT_NE(returnAfterClick(), "1");

    // What Windows sends at log-off and shutdown.
    DWORD_PTR result = 0;
    ASSERT_TRUE(SendMessageTimeoutW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                    SMTO_ABORTIFHUNG, 5000, &result));
    EXPECT_EQ(result, static_cast<DWORD_PTR>(TRUE));
    SendMessageTimeoutW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000,
                        &result);
    EXPECT_EQ(exitCode(info_.hProcess), 0u) << "the program did not end";
    EXPECT_EQ(returnAfterClick(), "1");
    EXPECT_NE(listFile().find("F1"), std::string::npos);
}

}  // namespace
}  // namespace tapvane
