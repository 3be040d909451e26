#include "ui/win32/win32_prompts.h"

#include "platform/win32/win32_internal.h"

namespace tapvane::win32ui {

using platform::win32::widen;

int Win32Prompts::show(const std::string& title, const std::string& text, UINT style) {
    // A hidden owner (the main window in the tray) would leave the box behind other programs'
    // windows; the questions of the exit path must be seen, so every box comes to the front.
    // The box belongs to the window the user works in (a dialog of ours, which it disables while
    // it is open), else to the main window.
    HWND owner = GetActiveWindow();
    if (owner == nullptr || !IsWindowVisible(owner)) {
        owner = owner_ != nullptr && IsWindow(owner_) ? owner_ : nullptr;
    }
    // The box runs a message loop of its own. The poll keeps ticking in it, so that keys
    // pressed while the box is open are taken and dropped as they come, as the poll does while
    // a box holds it, instead of firing once the box has closed.
    if (poll_ != nullptr) {
        poll_->enterModalLoop();
    }
    const int answer = MessageBoxW(owner, widen(text).c_str(), widen(title).c_str(),
                                   style | MB_SETFOREGROUND | MB_TOPMOST);
    if (poll_ != nullptr) {
        poll_->leaveModalLoop();
    }
    return answer;
}

void Win32Prompts::information(const std::string& title, const std::string& text) {
    show(title, text, MB_OK | MB_ICONINFORMATION);
}

void Win32Prompts::warning(const std::string& title, const std::string& text) {
    show(title, text, MB_OK | MB_ICONWARNING);
}

void Win32Prompts::plain(const std::string& title, const std::string& text) {
    show(title, text, MB_OK);
}

bool Win32Prompts::question(const std::string& title, const std::string& text) {
    return show(title, text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

}  // namespace tapvane::win32ui
