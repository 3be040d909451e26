#pragma once

#include <windows.h>

#include "ui/views.h"

namespace tapvane::win32ui {

// Message boxes through MessageBoxW, owned by the main window once there is one, so they stay in
// front of it and it takes no input while one is open.
class Win32Prompts final : public Prompts {
  public:
    void setOwner(HWND owner) { owner_ = owner; }

    void information(const std::string& title, const std::string& text) override;
    void warning(const std::string& title, const std::string& text) override;
    void plain(const std::string& title, const std::string& text) override;
    bool question(const std::string& title, const std::string& text) override;

  private:
    int show(const std::string& title, const std::string& text, UINT style);

    HWND owner_ = nullptr;
};

}  // namespace tapvane::win32ui
