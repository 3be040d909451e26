#pragma once

#include <windows.h>

#include <optional>

#include "keyclick/form1.h"

namespace tapvane::win32ui {

// The gesture that a notification of the tray icon stands for. Without NOTIFYICON_VERSION the
// notification is the mouse message itself; moves, presses and single clicks mean nothing to
// the program.
inline std::optional<TrayGesture> trayGesture(UINT mouseMessage) {
    switch (mouseMessage) {
        case WM_LBUTTONDBLCLK:
            return TrayGesture::DoubleClick;
        case WM_RBUTTONUP:
            return TrayGesture::RightButtonUp;
        default:
            return std::nullopt;
    }
}

}  // namespace tapvane::win32ui
