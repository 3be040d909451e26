/*
 * Answers DPI questions through user32 calls looked up at run time, once each, and falls back to
 * system-wide values where a call is not available.
 */
#include "ui/win32/dpi.h"

namespace tapvane::win32ui {

namespace {

UINT screenDpi() {
    const HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) {
        ReleaseDC(nullptr, screen);
    }
    // 96 is the DPI of unscaled display, used when the screen gives no usable value.
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace

UINT windowDpi(HWND window) {
    static const auto forWindow = user32Function<decltype(&GetDpiForWindow)>("GetDpiForWindow");
    if (forWindow && window) {
        const UINT dpi = forWindow(window);
        // GetDpiForWindow returns 0 for an invalid window.
        if (dpi != 0) {
            return dpi;
        }
    }
    return screenDpi();
}

void adjustWindowRect(RECT& rect, DWORD style, DWORD exStyle, UINT dpi) {
    static const auto forDpi =
        user32Function<decltype(&AdjustWindowRectExForDpi)>("AdjustWindowRectExForDpi");
    // Where the call for a DPI fails, the frame at the system's DPI is nearer than none.
    if (forDpi && forDpi(&rect, style, FALSE, exStyle, dpi)) {
        return;
    }
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

int systemMetric(int index, UINT dpi) {
    static const auto forDpi =
        user32Function<decltype(&GetSystemMetricsForDpi)>("GetSystemMetricsForDpi");
    // The fallback ignores dpi and answers for the system's DPI.
    return forDpi ? forDpi(index, dpi) : GetSystemMetrics(index);
}

}  // namespace tapvane::win32ui
