#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/win32_platform.h"
#include "win32/test_window.h"

namespace tapvane::platform::win32 {
namespace {

using test::Companion;
using test::pumpUntil;
using test::TestWindow;

DWORD ownerOf(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

// The title is matched as the system's own lookup does it, without regard to letter case: the
// companion's window is found under another spelling too.
TEST(Win32Windows, FindsTheWindowWithTheTitleInAnyLetterCaseAndAsksItToClose) {
    Win32Platform backend;
    // A near miss in this program: a longer title.
    TestWindow notes(L"Coblinkit - notes", 10, 10, 200, 100);
    EXPECT_FALSE(backend.findByTitle("Coblinkit").has_value());

    Companion companion(L"COBLINKIT");
    ASSERT_TRUE(companion.started());
    std::optional<WindowId> found;
    ASSERT_TRUE(pumpUntil([&] { return (found = backend.findByTitle("Coblinkit")).has_value(); }))
        << "the other program's window never showed up";
    const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*found));
    EXPECT_EQ(ownerOf(window), companion.processId());

    // A window of another ordinary program does not outrank this one.
    EXPECT_TRUE(pumpUntil([&] { return GetForegroundWindow() == window; }));
    EXPECT_FALSE(foregroundWindowOutranksUs());

    EXPECT_TRUE(backend.requestClose(*found));
    ASSERT_TRUE(pumpUntil([&] { return !companion.running(); })) << "the window was not closed";
    EXPECT_EQ(companion.exitCode(), 7u) << "the program ended, but not through WM_CLOSE";
    EXPECT_FALSE(notes.closeRequested());
    EXPECT_FALSE(backend.findByTitle("Coblinkit").has_value());
    EXPECT_FALSE(backend.requestClose(*found)) << "the window is gone";
}

TEST(Win32Windows, TitlesOutsideAsciiAreFound) {
    Win32Platform backend;
    TestWindow window(L"连点器 Tapvanix", 10, 10, 200, 100);
    const std::optional<WindowId> found = backend.findByTitle("连点器 Tapvanix");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*found)), window.handle());
    EXPECT_FALSE(backend.findByTitle("").has_value());
}

TEST(Win32Windows, OurOwnWindowInFrontDoesNotOutrankUs) {
    TestWindow window(L"front", 10, 10, 200, 100);
    if (GetForegroundWindow() != window.handle()) {
        GTEST_SKIP() << "the test window could not be brought to the foreground";
    }
    EXPECT_FALSE(foregroundWindowOutranksUs());
}

}  // namespace
}  // namespace tapvane::platform::win32
