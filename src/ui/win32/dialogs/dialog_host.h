#pragma once

// What the secondary windows have in common: a modeless dialog made from a template built in
// memory, its controls laid out in pixels of a 96 DPI screen and scaled to the window's DPI,
// a font for that DPI, label colours, and the list of these windows that the message loop's
// keyboard navigation looks in.

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace tapvane::win32ui::detail {

// A control's place in the client area, in pixels at 96 DPI.
struct Box {
    int x;
    int y;
    int w;
    int h;
};

struct Control {
    int id;
    const wchar_t* className;
    std::wstring text;
    DWORD style;  // WS_CHILD and WS_VISIBLE are added
    DWORD exStyle;
    Box box;
};

Control button(int id, std::string_view text, Box box, bool isDefault = false);
Control checkBox(int id, std::string_view text, Box box);
Control groupBox(int id, std::string_view text, Box box);
// A label; `extraStyle` adds SS_NOTIFY, SS_OWNERDRAW and the like.
Control label(int id, std::string_view text, Box box, DWORD extraStyle = 0);
Control lineEdit(int id, Box box);
// A multi-line text box that keeps Enter for itself, with a vertical scroll bar.
Control textEdit(int id, Box box);
// Text to read and select, not to change; `border` draws the box around it.
Control readOnlyText(int id, Box box, bool border, bool scrollBar);
// A drop-down list without free typing; `box.h` is the height of the open list.
Control dropDownList(int id, Box box);

// The frame of a window and everything in it.
struct Frame {
    std::string caption;
    int width;  // client area at 96 DPI
    int height;
    // A taskbar button of its own, for windows that are open while the main window is hidden.
    bool appWindow = false;
    std::vector<Control> controls;
};

// Every line break (CR LF, a lone CR, a lone LF) as CR LF, the form edit controls show.
std::wstring withCrLf(std::wstring_view text);

class DialogHost {
  public:
    DialogHost() = default;
    virtual ~DialogHost();
    DialogHost(const DialogHost&) = delete;
    DialogHost& operator=(const DialogHost&) = delete;

    // Makes the hidden window over `owner` (may be null); false when Windows refused. A second
    // call keeps the window there is.
    bool create(HINSTANCE instance, HWND owner, Frame frame);
    HWND hwnd() const { return hwnd_; }
    HWND item(int id) const { return hwnd_ ? GetDlgItem(hwnd_, id) : nullptr; }

    // Shows the window, placed once over its owner (or on the owner's screen) the first time;
    // `activate` also brings it to the foreground with the keyboard focus in it.
    void show(bool activate);
    void hide();
    void setTopmost(bool on);
    // Shows the presenter's state again.
    virtual void draw() = 0;
    // Whether Esc closes the window as its close box does. A window that says no never sees
    // the key: neither as IDCANCEL nor as the close a multi-line text box asks for on Esc.
    virtual bool closesOnEscape() const { return true; }

    // Pixels at 96 DPI in pixels at the window's DPI.
    int scale(int pixels) const;

    // Control helpers; texts are UTF-8. setText leaves a control alone whose text is already
    // right, so its caret and scroll position stay.
    void setText(int id, std::string_view text);
    void setWideText(int id, const std::wstring& text);
    std::wstring wideText(int id) const;
    std::string text(int id) const;
    void setChecked(int id, bool on);
    bool checked(int id) const;
    // Enables or disables the control; a control that loses the focus this way hands it on.
    void enable(int id, bool on);
    void setCaption(std::string_view caption);

  protected:
    // A control's notification: BN_CLICKED, EN_CHANGE, CBN_SELCHANGE, STN_CLICKED...
    virtual void onCommand(int id, int code) = 0;
    // The frame's close box, the system menu's close, and Esc (see closesOnEscape).
    virtual void onClose() = 0;
    virtual void onTimer(UINT_PTR) {}
    // How a label (or read-only text) looks: a colour of its own, the window background.
    struct Look {
        COLORREF text = CLR_INVALID;
        bool windowBackground = false;
        bool link = false;  // underlined, with the hand cursor
    };
    virtual Look look(int) const { return {}; }
    // Draws an SS_OWNERDRAW label.
    virtual void drawItem(const DRAWITEMSTRUCT&) {}
    // The control that gets the focus when the window comes up, or 0 for the first one.
    virtual int initialFocus() const { return 0; }

  private:
    static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR handle(UINT message, WPARAM wParam, LPARAM lParam);
    void applyDpi(UINT dpi);
    void place();
    void focus(HWND control);

    HWND hwnd_ = nullptr;
    HWND owner_ = nullptr;
    Frame frame_;
    UINT dpi_ = 96;
    HFONT font_ = nullptr;
    HFONT linkFont_ = nullptr;
    bool placed_ = false;
};

// Keyboard navigation for the windows made by DialogHost.
bool translate(MSG& msg);

}  // namespace tapvane::win32ui::detail
