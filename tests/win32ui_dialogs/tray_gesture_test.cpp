// Which notifications of the tray icon reach the main window as gestures.

#include "ui/win32/tray_gesture.h"

#include <gtest/gtest.h>

namespace tapvane::win32ui {
namespace {

TEST(TrayGesture, OnlyTheLeftDoubleClickAndTheRightReleaseAreGestures) {
    EXPECT_EQ(trayGesture(WM_LBUTTONDBLCLK), TrayGesture::DoubleClick);
    EXPECT_EQ(trayGesture(WM_RBUTTONUP), TrayGesture::RightButtonUp);
    for (UINT other : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONDBLCLK,
                       WM_MBUTTONUP, WM_CONTEXTMENU}) {
        EXPECT_EQ(trayGesture(other), std::nullopt) << other;
    }
}

}  // namespace
}  // namespace tapvane::win32ui
