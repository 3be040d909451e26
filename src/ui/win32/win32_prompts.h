#pragma once

#include <windows.h>

#include "ui/win32/hotkey_poll.h"
#include "view/views.h"

namespace tapvane::win32ui {

// Message boxes through MessageBoxW, owned by the main window once there is one, so they stay in
// front of it and it takes no input while one is open.
class Win32Prompts final : public Prompts {
  public:
    void setOwner(HWND owner) { owner_ = owner; }
    // The hotkey poll to keep ticking inside a box's own message loop.
    void setPoll(HotkeyPoll* poll) { poll_ = poll; }

    void information(const std::string& title, const std::string& text) override;
    void warning(const std::string& title, const std::string& text) override;
    void plain(const std::string& title, const std::string& text) override;
    bool question(const std::string& title, const std::string& text) override;

  private:
    int show(const std::string& title, const std::string& text, UINT style);

    HWND owner_ = nullptr;
    HotkeyPoll* poll_ = nullptr;
};

}  // namespace tapvane::win32ui
