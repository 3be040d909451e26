#pragma once

// The DPI of the Win32 front end's windows, for the main window and the secondary windows alike.

#include <windows.h>

#include <cstring>

namespace tapvane::win32ui {

// A function of user32 that older Windows versions lack, or null there. The program runs on
// Windows 7, where the DPI of a single window and the dialog DPI settings do not exist yet.
template <typename F>
F user32Function(const char* name) {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const FARPROC found = user32 != nullptr ? GetProcAddress(user32, name) : nullptr;
    F f = nullptr;
    static_assert(sizeof f == sizeof found);
    std::memcpy(&f, &found, sizeof f);
    return f;
}

// Pixels at `dpi` for a length given at 96 dpi.
inline int scaled(int length, UINT dpi) {
    return MulDiv(length, static_cast<int>(dpi), 96);
}

// The DPI a window is shown at: the screen's where Windows has no DPI for a single window,
// 96 where it cannot tell at all.
UINT windowDpi(HWND window);
// AdjustWindowRectEx at `dpi` where the system can do that.
void adjustWindowRect(RECT& rect, DWORD style, DWORD exStyle, UINT dpi);
// A system metric at `dpi`.
int systemMetric(int index, UINT dpi);

}  // namespace tapvane::win32ui
