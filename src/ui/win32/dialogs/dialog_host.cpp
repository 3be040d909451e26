/*
 * Builds and runs modeless dialogs from lists of Control records. create writes a template with
 * empty rectangles and passes the host as the init parameter; dialogProc keeps that pointer in
 * DWLP_USER and sends later messages to handle, which turns them into the virtual calls a derived
 * window answers. applyDpi does the fonts and sizes, at creation, on a DPI change and from show
 * when the DPI differs. Open windows are listed in openWindows, where translate finds the one a
 * message belongs to. create has to succeed before show has an effect, and the control helpers do
 * nothing without a window.
 */
#include "ui/win32/dialogs/dialog_host.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>

#include "platform/win32/win32_internal.h"
#include "ui/win32/dialogs/dialogs.h"
#include "ui/win32/dpi.h"

namespace tapvane::win32ui::detail {

using platform::win32::narrow;
using platform::win32::widen;

namespace {

// The system's message font face at 9 points for `dpi`: the layout is made for that size.
HFONT makeFont(UINT dpi, bool underline) {
    // Looked up once at run time, so a Windows without it can still run the program.
    // SystemParametersInfoW then supplies the face, and the size it reports does not matter
    // because the height is set below.
    static const auto forDpi =
        user32Function<decltype(&SystemParametersInfoForDpi)>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    const BOOL got =
        forDpi ? forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)
               : SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    LOGFONTW font{};
    if (got) {
        font = metrics.lfMessageFont;
    } else {
        wcscpy(font.lfFaceName, L"MS Shell Dlg 2");
    }
    // A negative height asks for the character height without internal leading: 9 points give 12
    // pixels at 96 DPI and 18 at 144. Width 0 lets GDI choose the width that goes with it.
    font.lfHeight = -MulDiv(9, static_cast<int>(dpi), 72);
    font.lfWidth = 0;
    font.lfWeight = FW_NORMAL;
    font.lfItalic = FALSE;
    font.lfUnderline = underline ? TRUE : FALSE;
    font.lfCharSet = DEFAULT_CHARSET;
    return CreateFontIndirectW(&font);
}

// The dialog manager of Windows 10 rescales dialogs on a DPI change by itself; these windows
// lay themselves out, so that is turned off where it exists.
void keepDialogManagerOutOfDpiChanges(HWND dialog) {
    static const auto dialogBehaviour =
        user32Function<decltype(&SetDialogDpiChangeBehavior)>("SetDialogDpiChangeBehavior");
    static const auto controlBehaviour =
        user32Function<decltype(&SetDialogControlDpiChangeBehavior)>(
            "SetDialogControlDpiChangeBehavior");
    if (dialogBehaviour) {
        dialogBehaviour(dialog, DDC_DISABLE_ALL, DDC_DISABLE_ALL);
    }
    if (controlBehaviour) {
        // Font update and relayout (1 and 2): the SDKs spell the names differently.
        const auto both = static_cast<DIALOG_CONTROL_DPI_CHANGE_BEHAVIORS>(0x0001 | 0x0002);
        // The setting belongs to the single control, so the children must exist already, as they
        // do in WM_INITDIALOG. The flags are passed twice: as the mask of what to change, then as
        // the new values.
        for (HWND child = GetWindow(dialog, GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT)) {
            controlBehaviour(child, both, both);
        }
    }
}

// create adds a window here, and forget removes it on both ways it can end: the host's destructor,
// or WM_NCDESTROY when Windows destroys it with its owner.
std::vector<HWND>& openWindows() {
    static std::vector<HWND> windows;
    return windows;
}

void forget(HWND window) {
    auto& windows = openWindows();
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
}

// A DLGTEMPLATE with its items, every control at 0,0 and without size: the window lays them
// out itself once it knows its DPI. No DS_SETFONT: the controls get their font the same way.
class TemplateWriter {
  public:
    // Low word first, the way a DWORD lies in memory on Windows, so the whole template can be
    // built from 16-bit units.
    void dword(DWORD v) {
        words_.push_back(LOWORD(v));
        words_.push_back(HIWORD(v));
    }
    void word(WORD v) { words_.push_back(v); }
    void text(const std::wstring& s) {
        for (wchar_t c : s) {
            words_.push_back(static_cast<WORD>(c));
        }
        words_.push_back(0);
    }
    // Items start on a DWORD boundary.
    void align() {
        // Counted in words from the template's start. The header takes 9, menu and class 2, and a
        // caption "abc" 4 with its terminator: 15 in all, so one zero word moves the first item to
        // 16.
        if (words_.size() % 2 != 0) {
            words_.push_back(0);
        }
    }
    // Points into words_, so it holds only until the next write or the end of the writer.
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

  private:
    std::vector<WORD> words_;
};

// WS_VISIBLE is left out: the window is made hidden, and show can place and scale it before it
// appears.
constexpr DWORD kFrameStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK;

}  // namespace

Control button(int id, std::string_view text, Box box, bool isDefault) {
    return {id,
            L"BUTTON",
            widen(text),
            static_cast<DWORD>(WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON)),
            0,
            box};
}

Control checkBox(int id, std::string_view text, Box box) {
    return {id, L"BUTTON", widen(text), WS_TABSTOP | BS_AUTOCHECKBOX, 0, box};
}

// A BUTTON by class, but without WS_TABSTOP, so Tab passes over the frame.
Control groupBox(int id, std::string_view text, Box box) {
    return {id, L"BUTTON", widen(text), BS_GROUPBOX, 0, box};
}

// SS_NOPREFIX shows an ampersand as it is; in the button texts above it marks the next letter as
// the access key.
Control label(int id, std::string_view text, Box box, DWORD extraStyle) {
    return {id, L"STATIC", widen(text), SS_LEFT | SS_NOPREFIX | extraStyle, 0, box};
}

Control lineEdit(int id, Box box) {
    return {id, L"EDIT", L"", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, box};
}

// ES_WANTRETURN makes Enter start a new line; without it the key would press the dialog's default
// button.
Control textEdit(int id, Box box) {
    return {id,
            L"EDIT",
            L"",
            WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
            WS_EX_CLIENTEDGE,
            box};
}

// Only the bordered form is a tab stop. As a read-only edit control it asks for its colours with
// WM_CTLCOLORSTATIC, like a label, so look applies to it too.
Control readOnlyText(int id, Box box, bool border, bool scrollBar) {
    DWORD style = ES_MULTILINE | ES_READONLY;
    if (border) {
        style |= WS_TABSTOP | WS_BORDER;
    }
    if (scrollBar) {
        style |= WS_VSCROLL | ES_AUTOVSCROLL;
    }
    return {id, L"EDIT", L"", style, static_cast<DWORD>(border ? WS_EX_CLIENTEDGE : 0), box};
}

Control dropDownList(int id, Box box) {
    return {id, L"COMBOBOX", L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, box};
}

std::wstring withCrLf(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        // A CR takes a following LF with it, so a pair counts as one break. CR LF LF therefore
        // becomes CR LF CR LF: the pair gives one break and the lone LF the second.
        if (c == L'\r') {
            out += L"\r\n";
            if (i + 1 < text.size() && text[i + 1] == L'\n') {
                ++i;
            }
        } else if (c == L'\n') {
            out += L"\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

DialogHost::~DialogHost() {
    if (hwnd_) {
        // Cut the link first: DestroyWindow sends messages, and by now the derived part that
        // implements onCommand and the other virtuals is gone. dialogProc then ignores them all,
        // WM_NCDESTROY included, so the window is taken off the list here. The fonts go after the
        // window whose controls use them.
        SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
        forget(hwnd_);
        DestroyWindow(hwnd_);
        hwnd_ = nullptr;
    }
    if (font_) {
        DeleteObject(font_);
    }
    if (linkFont_) {
        DeleteObject(linkFont_);
    }
}

bool DialogHost::create(HINSTANCE instance, HWND owner, Frame frame) {
    if (hwnd_) {
        return true;
    }
    static const bool commonControls = [] {
        INITCOMMONCONTROLSEX init{sizeof init, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
        return InitCommonControlsEx(&init) != FALSE;
    }();
    (void)commonControls;

    // Stored before the window is made, because applyDpi reads the controls' boxes from frame_
    // while CreateDialogIndirectParamW is still running, and again at each DPI change.
    frame_ = std::move(frame);
    owner_ = owner;
    TemplateWriter t;
    t.dword(kFrameStyle);
    t.dword(frame_.appWindow ? WS_EX_APPWINDOW : 0);
    // The dialog manager reads exactly this many items, so the loop below has to write one for
    // each control.
    t.word(static_cast<WORD>(frame_.controls.size()));
    for (int i = 0; i < 4; ++i) {
        t.word(0);  // x, y, cx, cy
    }
    t.word(0);  // no menu
    t.word(0);  // the dialog class
    t.text(widen(frame_.caption));
    for (const Control& c : frame_.controls) {
        t.align();
        t.dword(WS_CHILD | WS_VISIBLE | c.style);
        t.dword(c.exStyle);
        for (int i = 0; i < 4; ++i) {
            t.word(0);
        }
        t.word(static_cast<WORD>(c.id));
        t.text(c.className);
        t.text(c.text);
        t.word(0);  // no creation data
    }
    // WM_INITDIALOG is handled inside this call, so the controls have their fonts and places when
    // it returns. The template is needed only until then.
    const HWND made = CreateDialogIndirectParamW(instance, t.get(), owner, &DialogHost::dialogProc,
                                                 reinterpret_cast<LPARAM>(this));
    if (!made) {
        return false;
    }
    hwnd_ = made;
    openWindows().push_back(made);
    return true;
}

INT_PTR CALLBACK DialogHost::dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogHost* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<DialogHost*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        // Set here, before create has the handle back, since handle goes straight on to applyDpi,
        // which works on hwnd_.
        self->hwnd_ = window;
    } else {
        // Messages sent before WM_INITDIALOG find 0 here and are left to the dialog manager, which
        // is what FALSE means.
        self = reinterpret_cast<DialogHost*>(GetWindowLongPtrW(window, DWLP_USER));
    }
    if (!self) {
        return FALSE;
    }
    if (message == WM_NCDESTROY) {
        // Destroyed from outside, with its owner: nothing of it is left to use.
        SetWindowLongPtrW(window, DWLP_USER, 0);
        forget(window);
        // The host outlives its window: the helpers now do nothing, and the fonts stay until the
        // next applyDpi or the destructor deletes them.
        self->hwnd_ = nullptr;
        return FALSE;
    }
    return self->handle(message, wParam, lParam);
}

INT_PTR DialogHost::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            keepDialogManagerOutOfDpiChanges(hwnd_);
            applyDpi(windowDpi(hwnd_));
            return FALSE;  // no focus yet: the window is hidden
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            // The dialog manager reports Esc as IDCANCEL, and Enter as IDOK when there is no
            // default button. Enter without a default button does nothing here. Both ids lie far
            // below the controls' own, which start at 2001.
            if (id == IDCANCEL) {
                if (closesOnEscape()) {
                    onClose();  // Esc
                }
            } else if (id != IDOK) {
                onCommand(id, HIWORD(wParam));
            }
            return TRUE;
        }
        case WM_CLOSE:
            onClose();
            return TRUE;
        case WM_TIMER:
            onTimer(wParam);
            return TRUE;
        case WM_CTLCOLORSTATIC: {
            const Look l = look(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
            const HDC dc = reinterpret_cast<HDC>(wParam);
            // The brush fills the control and SetBkColor the cells behind the letters, so the two
            // must use the same colour. The brush is returned directly, not through
            // DWLP_MSGRESULT, and system colour brushes are not ours to delete.
            if (l.windowBackground) {
                SetBkColor(dc, GetSysColor(COLOR_WINDOW));
                SetTextColor(dc, l.text != CLR_INVALID ? l.text : GetSysColor(COLOR_WINDOWTEXT));
                return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
            }
            if (l.text != CLR_INVALID) {
                SetTextColor(dc, l.text);
                SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
                return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
            }
            return FALSE;
        }
        case WM_SETCURSOR: {
            const HWND under = reinterpret_cast<HWND>(wParam);
            // A static control without SS_NOTIFY lets the mouse through to the dialog, so a link
            // label needs that style to be seen here. The TRUE in DWLP_MSGRESULT stops further
            // processing, which would set the arrow again.
            if (under != hwnd_ && look(GetDlgCtrlID(under)).link) {
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, TRUE);
                return TRUE;
            }
            return FALSE;
        }
        case WM_DRAWITEM:
            drawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, TRUE);
            return TRUE;
        case WM_DPICHANGED: {
            // The high word is the vertical DPI; Windows sends the same value for both axes.
            applyDpi(HIWORD(wParam));
            // Windows suggests where the window goes on the new screen; the size is ours.
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

int DialogHost::scale(int pixels) const {
    return scaled(pixels, dpi_);
}

void DialogHost::applyDpi(UINT dpi) {
    // Stored first, because scale reads dpi_ for every measure below.
    dpi_ = dpi;
    const HFONT font = makeFont(dpi, false);
    const HFONT linkFont = makeFont(dpi, true);
    for (const Control& c : frame_.controls) {
        const HWND control = GetDlgItem(hwnd_, c.id);
        if (!control) {
            continue;
        }
        // The font first: a drop-down list sizes its edit field by it.
        SendMessageW(control, WM_SETFONT,
                     reinterpret_cast<WPARAM>(look(c.id).link ? linkFont : font), FALSE);
        SetWindowPos(control, nullptr, scale(c.box.x), scale(c.box.y), scale(c.box.w),
                     scale(c.box.h), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The old fonts can go only now: WM_SETFONT does not hand the font over to the control, so
    // until the loop had run the controls were still using them.
    if (font_) {
        DeleteObject(font_);
    }
    if (linkFont_) {
        DeleteObject(linkFont_);
    }
    font_ = font;
    linkFont_ = linkFont;

    const int width = scale(frame_.width);
    const int height = scale(frame_.height);
    RECT outer{0, 0, width, height};
    // Uses the styles the window really has, so that the caption and border are added to the
    // client size.
    adjustWindowRect(outer, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)),
                     static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)), dpi);
    SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The frame Windows actually drew may differ from the computed one (a title bar still at
    // the old DPI, a theme's border): make up the difference.
    RECT client{};
    GetClientRect(hwnd_, &client);
    if (client.right != width || client.bottom != height) {
        RECT frame{};
        GetWindowRect(hwnd_, &frame);
        // The missing client pixels are added to the real outer size. If 400 are wanted and an
        // outer width of 416 gives a client width of 396, the new outer width is 416 + 400 - 396 =
        // 420.
        SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left + width - client.right,
                     frame.bottom - frame.top + height - client.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void DialogHost::place() {
    RECT own{};
    GetWindowRect(hwnd_, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    const HMONITOR monitor = MonitorFromWindow(owner_ ? owner_ : hwnd_, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) {
        return;
    }
    // The work area, which leaves out the taskbar, stands in for an owner that is absent, hidden
    // or minimized, whose own rectangle would be no use for centring.
    RECT around = info.rcWork;
    if (owner_ && IsWindowVisible(owner_) && !IsIconic(owner_)) {
        GetWindowRect(owner_, &around);
    }
    const RECT& work = info.rcWork;
    // With an owner from 1700 to 2500 and a width of 400, x is 1700 + (800 - 400) / 2 = 1900. On a
    // work area ending at 1920 the limit below brings it back to 1520. The left and top edges are
    // applied last, so they win when the window is larger than the area.
    int x = around.left + ((around.right - around.left) - width) / 2;
    int y = around.top + ((around.bottom - around.top) - height) / 2;
    // Whole on the screen, the title bar first.
    x = std::max(static_cast<int>(work.left), std::min(x, static_cast<int>(work.right) - width));
    y = std::max(static_cast<int>(work.top), std::min(y, static_cast<int>(work.bottom) - height));
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void DialogHost::show(bool activate) {
    if (!hwnd_) {
        return;
    }
    // Asked before ShowWindow changes the answer; the choice of focus at the end depends on it.
    const bool wasVisible = IsWindowVisible(hwnd_) != FALSE;
    // Placed only once, so a window the user has moved comes back where it was left.
    if (!placed_) {
        placed_ = true;
        place();
    }
    // Placed on another screen while hidden, it may not have heard of that screen's DPI yet.
    const UINT dpi = windowDpi(hwnd_);
    if (dpi != dpi_) {
        applyDpi(dpi);
    }
    if (IsIconic(hwnd_)) {
        ShowWindow(hwnd_, activate ? SW_RESTORE : SW_SHOWNOACTIVATE);
    }
    ShowWindow(hwnd_, activate ? SW_SHOW : SW_SHOWNOACTIVATE);
    if (!activate) {
        // Raises the window over its neighbours while the keyboard stays where it is.
        SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return;
    }
    SetForegroundWindow(hwnd_);
    // A window brought forward again keeps the focus where the user left it.
    const int wanted = initialFocus();
    const HWND focused = GetFocus();
    // A window coming out of hiding starts at its preferred control, even if another had the focus
    // before. In the other cases the focus is moved only when it is not on a control of this
    // window, and falls to the first tab stop when there is no preference.
    if (!wasVisible && wanted != 0) {
        focus(item(wanted));
    } else if (!focused || !IsChild(hwnd_, focused)) {
        focus(wanted != 0 ? item(wanted) : GetNextDlgTabItem(hwnd_, nullptr, FALSE));
    }
}

void DialogHost::hide() {
    if (hwnd_) {
        ShowWindow(hwnd_, SW_HIDE);
    }
}

void DialogHost::setTopmost(bool on) {
    if (hwnd_) {
        SetWindowPos(hwnd_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

void DialogHost::focus(HWND control) {
    if (control) {
        // Through the dialog manager, so the default button follows the focus.
        SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    }
}

void DialogHost::setWideText(int id, const std::wstring& text) {
    const HWND control = item(id);
    // Setting the text of a single-line edit control also sends EN_CHANGE, which would reach
    // onCommand; an equal text is skipped and causes none.
    if (control && wideText(id) != text) {
        SetWindowTextW(control, text.c_str());
    }
}

void DialogHost::setText(int id, std::string_view text) {
    setWideText(id, widen(text));
}

std::wstring DialogHost::wideText(int id) const {
    const HWND control = item(id);
    if (!control) {
        return {};
    }
    // One more than the length, for the terminator that GetWindowTextW writes: "abc" needs 4. The
    // resize then cuts the string to the 3 characters really copied, or to none if the call fails.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::string DialogHost::text(int id) const {
    return narrow(wideText(id));
}

void DialogHost::setChecked(int id, bool on) {
    if (hwnd_) {
        CheckDlgButton(hwnd_, id, on ? BST_CHECKED : BST_UNCHECKED);
    }
}

bool DialogHost::checked(int id) const {
    return hwnd_ && IsDlgButtonChecked(hwnd_, id) == BST_CHECKED;
}

void DialogHost::enable(int id, bool on) {
    const HWND control = item(id);
    if (!control || (IsWindowEnabled(control) != FALSE) == on) {
        return;
    }
    // The focus has to move on before the control is disabled, or it would stay on a control that
    // takes no keys. The arguments 0 and FALSE ask for the next tab stop.
    if (!on && GetFocus() == control) {
        SendMessageW(hwnd_, WM_NEXTDLGCTL, 0, FALSE);
    }
    EnableWindow(control, on ? TRUE : FALSE);
}

void DialogHost::setCaption(std::string_view caption) {
    if (!hwnd_) {
        return;
    }
    const std::wstring wanted = widen(caption);
    std::wstring now(static_cast<std::size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
    now.resize(
        static_cast<std::size_t>(GetWindowTextW(hwnd_, now.data(), static_cast<int>(now.size()))));
    // An unchanged caption is not set again, which spares the title bar a repaint.
    if (now != wanted) {
        SetWindowTextW(hwnd_, wanted.c_str());
    }
}

namespace {

// Key down, key up and the character all count, so no part of the keystroke slips through. The key
// messages carry a virtual key code and WM_CHAR a character code, in which Esc is 0x1B.
bool isEscapeKey(const MSG& msg) {
    switch (msg.message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
            return msg.wParam == VK_ESCAPE;
        case WM_CHAR:
            return msg.wParam == 0x1B;
        default:
            return false;
    }
}

// An open drop-down list closes on Esc; that is the list's own use of the key.
bool isDroppedList(HWND control) {
    wchar_t name[16] = {};
    GetClassNameW(control, name, 16);
    // The class is checked first, since CB_GETDROPPEDSTATE has its meaning only for a combo box. A
    // name too long for the buffer is cut short and cannot match.
    return lstrcmpiW(name, WC_COMBOBOXW) == 0 &&
           SendMessageW(control, CB_GETDROPPEDSTATE, 0, 0) != FALSE;
}

}  // namespace

bool translate(MSG& msg) {
    // Messages posted to the thread, such as a thread timer's ticks, have no window and stay with
    // the caller's loop.
    if (!msg.hwnd) {
        return false;
    }
    // GA_ROOT climbs from a control to its dialog but does not go on to the owner, so messages of
    // the main window match nothing in the list.
    const HWND root = GetAncestor(msg.hwnd, GA_ROOT);
    for (HWND window : openWindows()) {
        if (window == root) {
            const auto* host =
                reinterpret_cast<const DialogHost*>(GetWindowLongPtrW(window, DWLP_USER));
            if (host && !host->closesOnEscape() && isEscapeKey(msg) && !isDroppedList(msg.hwnd)) {
                // The key is dropped before the dialog manager or a control sees it: a
                // multi-line text box would ask its dialog to close on it.
                return true;
            }
            // Returns at once whatever the result: a handler run inside this call may open or
            // close windows and change the list being walked.
            return IsDialogMessageW(window, &msg) != FALSE;
        }
    }
    return false;
}

}  // namespace tapvane::win32ui::detail

namespace tapvane::win32ui {

// After true the message is dealt with, and the caller must not translate or dispatch it again.
bool translateDialogMessage(MSG& msg) {
    return detail::translate(msg);
}

// ----------------------------------------------------------------------------------------------

DialogView::DialogView(std::unique_ptr<detail::DialogHost> host) : host_(std::move(host)) {}
// Defined here, where DialogHost is a complete type, as the unique_ptr needs to delete it.
DialogView::~DialogView() = default;

HWND DialogView::hwnd() const {
    return host_->hwnd();
}
// Brings the window to the foreground with the keyboard focus; show(false) on the host would only
// raise it.
void DialogView::show() {
    host_->show(true);
}
void DialogView::hide() {
    host_->hide();
}
void DialogView::setTopmost(bool on) {
    host_->setTopmost(on);
}
void DialogView::refresh() {
    host_->draw();
}

}  // namespace tapvane::win32ui
