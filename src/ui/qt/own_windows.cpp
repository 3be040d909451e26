/*
 * Keeps one process-wide, non-owning pointer to the desktop's window operations, and describes a
 * widget to them by native window id and UTF-8 title.
 */
#include "ui/qt/own_windows.h"

#include <QWidget>

#include "ui/qt/qt_text.h"

namespace tapvane::qtui {

namespace {

platform::OwnWindows* gOwnWindows = nullptr;

}  // namespace

void useOwnWindows(platform::OwnWindows* windows) {
    gOwnWindows = windows;
}

platform::OwnWindows* ownWindows() {
    return gOwnWindows;
}

platform::OwnWindow ownWindow(QWidget& window) {
    return {static_cast<std::uint64_t>(window.winId()), utf8(window.windowTitle())};
}

}  // namespace tapvane::qtui
