#pragma once

#include <windows.h>

#include "ui/views.h"

namespace tapvane {
class Form8;
class Form4;
class Form5;
class Form6;
class Form9;
}  // namespace tapvane

namespace tapvane::win32ui {

// Resource/control ids of these windows are in 2000..2999 (the main program uses 1000..1999).

class PositionDialog final : public WindowView {  // presenter: Form8
  public:
    explicit PositionDialog(Form8& presenter);
    ~PositionDialog() override;
    void create(HINSTANCE instance, HWND owner);  // makes the hidden window; owner = main window
    HWND hwnd() const;
    void show() override;
    void hide() override;
    void setTopmost(bool on) override;
    void refresh() override;

  private:
    HWND window_ = nullptr;
};

class HelpWindow final : public WindowView {  // presenter: Form4
  public:
    explicit HelpWindow(Form4& presenter);
    ~HelpWindow() override;
    void create(HINSTANCE instance, HWND owner);
    HWND hwnd() const;
    void show() override;
    void hide() override;
    void setTopmost(bool on) override;
    void refresh() override;

  private:
    HWND window_ = nullptr;
};

class OpenDialog final : public WindowView {  // presenter: Form5
  public:
    explicit OpenDialog(Form5& presenter);
    ~OpenDialog() override;
    void create(HINSTANCE instance, HWND owner);
    HWND hwnd() const;
    void show() override;
    void hide() override;
    void setTopmost(bool on) override;
    void refresh() override;

  private:
    HWND window_ = nullptr;
};

class SaveDialog final : public WindowView {  // presenter: Form6
  public:
    explicit SaveDialog(Form6& presenter);
    ~SaveDialog() override;
    void create(HINSTANCE instance, HWND owner);
    HWND hwnd() const;
    void show() override;
    void hide() override;
    void setTopmost(bool on) override;
    void refresh() override;

  private:
    HWND window_ = nullptr;
};

class HintWindow final : public WindowView {  // presenter: Form9
  public:
    explicit HintWindow(Form9& presenter);
    ~HintWindow() override;
    void create(HINSTANCE instance, HWND owner);
    HWND hwnd() const;
    void show() override;
    void hide() override;
    void setTopmost(bool on) override;
    void refresh() override;

  private:
    HWND window_ = nullptr;
};

// Keyboard navigation (Tab, Enter, Esc) for the modeless windows above; the message loop calls
// it for every message and skips Translate/Dispatch when it returns true.
bool translateDialogMessage(MSG& msg);

}  // namespace tapvane::win32ui
