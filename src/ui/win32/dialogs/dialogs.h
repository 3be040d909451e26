#pragma once

// The windows of the Win32 front end other than the main window: each one a view of its
// presenter. They show what the presenter holds and pass the user's gestures to it; what a
// gesture does is the presenter's business.

#include <windows.h>

#include <memory>

#include "ui/views.h"

namespace tapvane { class Form8; class Form4; class Form5; class Form6; class Form9; }

namespace tapvane::win32ui {

// Resource/control ids of these windows are in 2000..2999 (the main program uses 1000..1999).

// "点击热键设定": the hotkey and the typed text of one position.
class PositionDialog final : public WindowView {  // presenter: Form8 (Application::form1.form8())
  public:
    explicit PositionDialog(Form8& presenter);
    ~PositionDialog() override;
    PositionDialog(const PositionDialog&) = delete;
    PositionDialog& operator=(const PositionDialog&) = delete;

    void create(HINSTANCE instance, HWND owner);  // makes the hidden window; owner = main window
    HWND hwnd() const;
    void show() override;
    void hide() override;
    void setTopmost(bool on) override;
    void refresh() override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "帮助" / "热键": the help or hotkey text, copying, the update check, shortcuts and contacts.
class HelpWindow final : public WindowView {  // presenter: Form4
  public:
    explicit HelpWindow(Form4& presenter);
    ~HelpWindow() override;
    HelpWindow(const HelpWindow&) = delete;
    HelpWindow& operator=(const HelpWindow&) = delete;

    void create(HINSTANCE instance, HWND owner);
    HWND hwnd() const;
    void show() override;
    void hide() override;
    void setTopmost(bool on) override;
    void refresh() override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "打开": the schemes in the program folder, to open or delete one.
class OpenDialog final : public WindowView {  // presenter: Form5
  public:
    explicit OpenDialog(Form5& presenter);
    ~OpenDialog() override;
    OpenDialog(const OpenDialog&) = delete;
    OpenDialog& operator=(const OpenDialog&) = delete;

    void create(HINSTANCE instance, HWND owner);
    HWND hwnd() const;
    void show() override;
    void hide() override;
    void setTopmost(bool on) override;
    void refresh() override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "保存方案": the name to save the working settings under.
class SaveDialog final : public WindowView {  // presenter: Form6
  public:
    explicit SaveDialog(Form6& presenter);
    ~SaveDialog() override;
    SaveDialog(const SaveDialog&) = delete;
    SaveDialog& operator=(const SaveDialog&) = delete;

    void create(HINSTANCE instance, HWND owner);
    HWND hwnd() const;
    void show() override;
    void hide() override;
    void setTopmost(bool on) override;
    void refresh() override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "运行提示": the start-up hint, closed by its button, its frame or its own timer.
class HintWindow final : public WindowView {  // presenter: Form9
  public:
    explicit HintWindow(Form9& presenter);
    ~HintWindow() override;
    HintWindow(const HintWindow&) = delete;
    HintWindow& operator=(const HintWindow&) = delete;

    void create(HINSTANCE instance, HWND owner);
    HWND hwnd() const;
    void show() override;
    void hide() override;
    void setTopmost(bool on) override;
    void refresh() override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Keyboard navigation (Tab, Enter, Esc) for the modeless windows above; the message loop calls
// it for every message and skips Translate/Dispatch when it returns true.
bool translateDialogMessage(MSG& msg);

}  // namespace tapvane::win32ui
