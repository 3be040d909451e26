/*
 * Checks the backend's clipboard and shortcut calls by reading the results back through separate
 * Win32 and COM helpers, and openUrl by what it refuses. The shortcut's target is the test program
 * itself, a file sure to exist. The backend takes and returns UTF-8 while the system calls here
 * use UTF-16, hence the conversions between them.
 */
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/win32/win32_platform.h"
#include "support/temp_folder.h"

namespace tapvane::platform::win32 {
namespace {

std::wstring selfPath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

// u8string() yields char8_t, which the backend's std::string does not take, so the bytes are
// copied over unchanged.
std::string utf8(const std::wstring& wide) {
    const std::u8string text = std::filesystem::path(wide).u8string();
    return std::string(text.begin(), text.end());
}

// The program a shortcut file starts, read back through the shell; empty when it cannot be
// read.
std::wstring shortcutTarget(const std::wstring& file) {
    // Each step runs only if the one before it succeeded, and both interfaces are released before
    // CoUninitialize, which may unload the code behind them.
    std::wstring target;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* persist = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
            wchar_t path[MAX_PATH] = L"";
            if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ)) &&
                SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, 0))) {
                target = path;
            }
            persist->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return target;
}

std::wstring clipboardText() {
    std::wstring text;
    if (OpenClipboard(nullptr)) {
        // The handle stays the clipboard's own: the text is copied while it is locked, and the
        // handle is not freed. Without text the handle is null, GlobalLock gives null and the
        // result is empty.
        const HANDLE data = GetClipboardData(CF_UNICODETEXT);
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
        CloseClipboard();
    }
    return text;
}

TEST(Win32Shell, ClipboardHoldsTheTextAsUnicode) {
    Win32Platform backend;
    ASSERT_TRUE(backend.setClipboardText("版本 1.1115 😀\r\nTapvanix"));
    EXPECT_EQ(clipboardText(), L"版本 1.1115 \U0001F600\r\nTapvanix");
    ASSERT_TRUE(backend.setClipboardText(""));
    EXPECT_EQ(clipboardText(), L"");
}

TEST(Win32Shell, ShortcutStartsTheProgramAndGoesWhereItIsTold) {
    test::TempFolder temp;
    temp.makeFolder("桌面");
    Win32Platform backend;
    // From here on the shortcut is made in the temporary folder, not on the desktop of whoever
    // runs the test.
    backend.setShortcutFolder(ShortcutPlace::Desktop, temp.path("桌面"));
    EXPECT_EQ(backend.shortcutFolder(ShortcutPlace::Desktop), temp.path("桌面"));

    const std::wstring program = selfPath();
    ASSERT_EQ(backend.createShortcut(ShortcutPlace::Desktop, "Tapvanix", utf8(program)),
              ShortcutResult::Made);
    EXPECT_EQ(temp.entries("桌面"), std::vector<std::string>{"Tapvanix.lnk"});
    // A path built from plain char would be read in the system's code page, which may not hold 桌面;
    // char8_t marks the bytes as UTF-8.
    const std::wstring file =
        std::filesystem::path(
            std::u8string(reinterpret_cast<const char8_t*>(temp.path("桌面").c_str())))
            .wstring() +
        L"\\Tapvanix.lnk";
    EXPECT_EQ(_wcsicmp(shortcutTarget(file).c_str(), program.c_str()), 0)
        << utf8(shortcutTarget(file));

    // Created again, it replaces the old one.
    ASSERT_EQ(backend.createShortcut(ShortcutPlace::Desktop, "Tapvanix", utf8(program)),
              ShortcutResult::Made);
    EXPECT_EQ(temp.entries("桌面").size(), 1u);

    // A folder that is not there takes no shortcut.
    backend.setShortcutFolder(ShortcutPlace::Desktop, temp.path("missing"));
    EXPECT_EQ(backend.createShortcut(ShortcutPlace::Desktop, "Tapvanix", utf8(program)),
              ShortcutResult::Failed);
}

// No folder is set here, so this asks for the real one of the current user.
TEST(Win32Shell, TheStartupFolderIsTheUsersOwn) {
    Win32Platform backend;
    const std::string startup = backend.shortcutFolder(ShortcutPlace::Startup);
    ASSERT_FALSE(startup.empty());
    const std::filesystem::path folder(
        std::u8string(reinterpret_cast<const char8_t*>(startup.c_str())));
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << startup;
    EXPECT_EQ(_wcsicmp(folder.filename().c_str(), L"Startup"), 0) << startup;
    EXPECT_NE(backend.shortcutFolder(ShortcutPlace::Desktop), startup);
}

// The refused forms are a bare name, two spellings of a local path, other schemes, a scheme
// without a host and a host with a space.
TEST(Win32Shell, OnlyWebAddressesAreOpened) {
    Win32Platform backend;
    // Each of these would start a program or open a file if it reached the shell.
    for (const char* url :
         {"notepad.exe", "file:///C:/windows/notepad.exe", "C:\\windows\\notepad.exe",
          "javascript:alert(1)", "https://", "http://a b", "ftp://example.org/"}) {
        EXPECT_FALSE(backend.openUrl(url)) << url;
    }
}

}  // namespace
}  // namespace tapvane::platform::win32
