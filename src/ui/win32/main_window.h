#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "app/drawn_lines.h"
#include "keyclick/form1.h"
#include "schemes/form3.h"

namespace tapvane::win32ui {

class CursorSampler;
class HotkeyPoll;

// The main window: banner, position list, options, tray icon and the three menus. It draws what
// Form1 holds and passes every gesture to Form1 (the scheme menu's commands to Form3).
//
// The labels are not child windows: the window draws them itself and hit-tests clicks on them,
// which keeps their backgrounds (the banner's blues) right without any transparency tricks. The
// list and the check boxes are real controls.
class MainWindow final : public Form1View {
  public:
    static constexpr const wchar_t* kClassName = L"TapvaneMainWindow";
    static constexpr int kWidth = 567;   // client area at 96 dpi
    static constexpr int kHeight = 246;

    MainWindow(Form1& form1, Form3& form3, GuardedPrompts& prompts);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Makes the window, hidden. False when Windows refuses.
    bool create(HINSTANCE instance);
    HWND hwnd() const { return window_; }
    void setPoll(HotkeyPoll* poll) { poll_ = poll; }
    // The cursor sampler, stopped when the program quits.
    void setSampler(CursorSampler* sampler) { sampler_ = sampler; }
    // The message through which a second start of the program asks this window to show.
    void setSecondStartMessage(UINT message) { secondStartMessage_ = message; }

    // What quit() does; by default it ends the message loop.
    std::function<void()> onQuit;

    // Keyboard handling of the main window for the message loop: Alt+Z and moving between its
    // controls. True when the message was handled.
    bool translateMessage(MSG& msg);

    // A key went down somewhere while the poll slept. When the window in the foreground belongs
    // to a program that runs with more rights than this one, Windows drops the clicks and keys
    // this program sends there; the user is told so once.
    void keyActivity();

    // Form1View
    void show() override;
    void hide() override;
    void setTopmost(bool on) override;
    void refresh() override;
    void listChanged() override;
    void setOpacity(int alpha) override;
    void setTrayIcon(bool present, const std::string& tip) override;
    bool trayAvailable() override;
    void minimize() override;
    void popupListMenu() override;
    void popupTrayMenu() override;
    void popupSchemeMenu() override;
    void quit() override;

  private:
    enum class LabelId {
        File,      // Label31 "文件"
        Position,  // Label25 "当前位置:"
        Cursor,    // Label26
        Help,      // Label23 "帮助"
        Exit,      // Label22 "退出"
        Header,    // Label29
        TestCaption,  // Label32 "位置测试："
        Test,      // Label_tp
        Count,     // Label4
        DefaultCaption,  // Label20 "默认点击方式："
        Kind,      // Label_cm
        Button,    // Label_lrclick
        Typed,     // Label28
        Keys,      // Label3
        Hide,      // Label14
        Up,        // Image1
        Down,      // Image2
    };
    enum class Look { Banner, Plain, Blue, Header, Arrow };
    struct Label {
        LabelId id;
        RECT design;  // at 96 dpi, client coordinates
        Look look;
        UINT align;   // DT_LEFT or DT_RIGHT
        std::wstring text;
        std::function<void()> click;
    };

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK listProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR self);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleList(HWND list, UINT message, WPARAM wParam, LPARAM lParam);

    void buildLabels();
    void createControls();
    void applyDpi(UINT dpi);
    void layout();
    RECT toPixels(const RECT& design) const;
    Label* label(LabelId id);
    void setLabel(LabelId id, const std::wstring& text);
    // The part of a label that reacts to the mouse: its text (or picture), not its whole box.
    RECT hitRect(const Label& l) const;
    Label* clickableAt(POINT client);
    void paint(HDC dc, const RECT& dirty);
    void drawLabel(HDC dc, const Label& l);
    void command(int id, int code);
    void reportSelection();
    void updateListExtent();
    void applyListExtent();
    void addTrayIcon();
    int trackMenu(HMENU menu, bool fromTray);
    void showElevatedNotice();
    bool anyBoundHotkey() const;

    Form1& form1_;
    Form3& form3_;
    GuardedPrompts& prompts_;
    HotkeyPoll* poll_ = nullptr;
    CursorSampler* sampler_ = nullptr;
    HINSTANCE instance_ = nullptr;
    HWND window_ = nullptr;
    HWND list_ = nullptr;  // List1
    DrawnLines drawn_;
    LineWidths widths_;  // of the rows in drawn_, in the list's font
    int extent_ = -1;    // the horizontal extent the list box was last given
    HWND returnCursorBox_ = nullptr;  // Check1
    HWND keepOnTopBox_ = nullptr;     // Check2
    HWND clickSoundBox_ = nullptr;    // Check4
    HWND captureButton_ = nullptr;    // Command4
    HWND tooltip_ = nullptr;
    HWND lastFocus_ = nullptr;
    UINT dpi_ = 96;
    HFONT uiFont_ = nullptr;
    HFONT listFont_ = nullptr;
    HFONT nameFont_ = nullptr;
    HICON bigIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
    HBITMAP banner_ = nullptr;
    std::vector<Label> labels_;
    std::wstring title_;
    // The tool tips' texts: the list's and the two arrows'.
    std::wstring listTip_;
    std::wstring upTip_;
    std::wstring downTip_;
    bool drawingList_ = false;
    bool topmost_ = false;
    // The notification-area icon as Windows should have it, so it can be added again when
    // Explorer restarts.
    bool trayPresent_ = false;
    std::wstring trayTip_;
    UINT taskbarCreated_ = 0;
    UINT secondStartMessage_ = 0;
    // The foreground window last looked at and whether its program outranks this one.
    HWND lastForeground_ = nullptr;
    bool lastForegroundOutranks_ = false;
    bool elevatedNoticeShown_ = false;
};

}  // namespace tapvane::win32ui
