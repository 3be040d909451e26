/*
 * Shows the Form1 presenter as a native window. The captions are painted from one table of labels,
 * while the list, the check boxes and the capture button are child controls. Input goes from the
 * window procedures to the presenter, and its state comes back through refresh() and
 * listChanged(), which rewrite only the texts and rows that differ. Positions are kept in 96-dpi
 * units and turned into pixels with dpi_, so applyDpi() has to run once the controls exist and
 * again after a DPI change. The tray icon, the popup menus and a notice about foreground windows
 * with more rights are handled here too.
 */
#include "ui/win32/main_window.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <iterator>

#include "keyclick/form1_captions.h"
#include "model/key_table.h"
#include "model/position_line.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_platform.h"
#include "ui/win32/art.h"
#include "ui/win32/cursor_sampler.h"
#include "ui/win32/dpi.h"
#include "ui/win32/hotkey_poll.h"
#include "ui/win32/resource.h"
#include "ui/win32/tray_gesture.h"

namespace tapvane::win32ui {

using platform::win32::narrow;
using platform::win32::widen;

namespace {

// Private messages from the WM_APP range. Registered messages such as TaskbarCreated get numbers
// from 0xC000 up, so the two kinds cannot collide in handle().
constexpr UINT kTrayMessage = WM_APP + 20;
constexpr UINT kElevatedNotice = WM_APP + 21;
constexpr UINT kTrayId = 1;
constexpr int kBannerHeight = 33;  // at 96 dpi
// The arrows are painted and have no window handle, so the tooltip knows them by these numbers.
// layout() uses the same numbers to move their areas.
constexpr UINT_PTR kUpTool = 1;
constexpr UINT_PTR kDownTool = 2;

// Without a sizing border or a maximize box the user cannot change the client size.
// WS_CLIPCHILDREN keeps paint(), which copies over the whole dirty area, from drawing over the
// controls. applyDpi() computes the frame from the same styles.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

constexpr COLORREF kBlue = RGB(0x00, 0x33, 0xcc);

const char* const kElevatedText =
    "前台窗口属于以管理员身份运行的程序。Windows 不允许权限较低的程序向它发送鼠标点击和按键，"
    "所以热键点击在这个窗口里不起作用。\r\n\r\n如需在这类程序中使用热键点击，"
    "请右键单击 Tapvane.exe，选择“以管理员身份运行”。";

// One row of the table below. The id is the control's id, by which layout() and command() find the
// box again, and design is its rectangle in 96-dpi units.
struct CheckBox {
    int id;
    const char* caption;
    RECT design;
};

// The check boxes of the right column, top down.
const CheckBox kChecks[] = {
    {IDC_RETURN_CURSOR, captions::kReturnCursor, {420, 52, 560, 72}},
    {IDC_CLICK_SOUND, captions::kClickSound, {420, 74, 560, 94}},
    {IDC_KEEP_ON_TOP, captions::kKeepOnTop, {420, 96, 560, 116}},
};
// The outer rectangle of the list in 96-dpi units, its sunken edge included: 400 wide and 150
// high.
constexpr RECT kListDesign{8, 53, 408, 203};

// Widths of texts in the list's font; the device context is taken on first use, so a redraw
// that changes no row costs none.
class TextMeasure {
  public:
    TextMeasure(HWND list, HFONT font) : list_(list), font_(font) {}
    ~TextMeasure() {
        // The old font goes back first. applyDpi() later deletes the list's font, and a font still
        // selected into a device context cannot be deleted.
        if (dc_ != nullptr) {
            SelectObject(dc_, old_);
            ReleaseDC(list_, dc_);
        }
    }
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;

    // 0 while the list has no font yet; the font's arrival measures every row again.
    int width(const std::wstring& text) {
        if (font_ == nullptr) {
            return 0;
        }
        if (dc_ == nullptr) {
            dc_ = GetDC(list_);
            old_ = SelectObject(dc_, font_);
        }
        SIZE size{};
        GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &size);
        return static_cast<int>(size.cx);
    }

  private:
    HWND list_;
    HFONT font_;
    HDC dc_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

}  // namespace

MainWindow::MainWindow(Form1& form1, Form3& form3, GuardedPrompts& prompts)
    : form1_(form1), form3_(form3), prompts_(prompts) {
    // quit() calls this as its last step. The default ends the message loop by posting WM_QUIT.
    onQuit = [] { PostQuitMessage(0); };
    listTip_ = widen(captions::kListTip);
    upTip_ = widen(captions::kMoveUpTip);
    downTip_ = widen(captions::kMoveDownTip);
    buildLabels();
}

// The icon is removed while window_ still exists, because the shell identifies it by that handle.
// The fonts are deleted only after the window is gone, since the controls use them until then.
MainWindow::~MainWindow() {
    if (trayPresent_) {
        setTrayIcon(false, narrow(trayTip_));
    }
    if (window_ != nullptr && IsWindow(window_)) {
        // With the pointer cleared, the messages that DestroyWindow sends to the main window go to
        // DefWindowProcW and no longer reach handle() on an object that is being destroyed.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(uiFont_), static_cast<HGDIOBJ>(listFont_),
                      static_cast<HGDIOBJ>(nameFont_), static_cast<HGDIOBJ>(banner_)}) {
        if (o != nullptr) {
            DeleteObject(o);
        }
    }
    for (HICON icon : {bigIcon_, smallIcon_}) {
        if (icon != nullptr) {
            DestroyIcon(icon);
        }
    }
}

// Fills the table that drawing, hit testing and setLabel() work from. A label without a click
// function is plain text that clickableAt() passes over. Texts left empty here are set by
// refresh(), except for the two arrows, which drawArrow() paints without any text.
void MainWindow::buildLabels() {
    auto add = [this](LabelId id, RECT r, Look look, const char* text, UINT align = DT_LEFT,
                      std::function<void()> click = {}) {
        labels_.push_back({id, r, look, align, widen(text), std::move(click)});
    };
    // Banner, white on the picture.
    add(LabelId::File, {200, 8, 236, 25}, Look::Banner, captions::kFileMenu, DT_LEFT,
        [this] { form1_.fileMenuClick(); });
    add(LabelId::Position, {246, 8, 306, 25}, Look::Banner, captions::kPositionCaption);
    add(LabelId::Cursor, {306, 8, 420, 25}, Look::Banner, "");
    add(LabelId::Help, {466, 8, 500, 25}, Look::Banner, captions::kHelp, DT_LEFT,
        [this] { form1_.helpClick(); });
    add(LabelId::Exit, {512, 8, 546, 25}, Look::Banner, captions::kExit, DT_LEFT,
        [this] { form1_.exitClick(); });
    // Above and below the list.
    add(LabelId::Header, {10, 37, 408, 52}, Look::Header, captions::kListHeader);
    add(LabelId::Up, {10, 207, 26, 223}, Look::Arrow, "", DT_LEFT, [this] { form1_.cpmoveup(); });
    add(LabelId::Down, {30, 207, 46, 223}, Look::Arrow, "", DT_LEFT,
        [this] { form1_.cpmoveDown(); });
    add(LabelId::TestCaption, {58, 207, 122, 223}, Look::Plain, captions::kTestCaption);
    add(LabelId::Test, {122, 207, 150, 223}, Look::Blue, "", DT_LEFT,
        [this] { form1_.testModeClick(); });
    add(LabelId::Count, {200, 207, 408, 223}, Look::Plain, "", DT_RIGHT);
    // The right column below the check boxes.
    add(LabelId::DefaultCaption, {420, 126, 560, 142}, Look::Plain, captions::kDefaultClickCaption);
    add(LabelId::Kind, {438, 146, 470, 162}, Look::Blue, "", DT_LEFT,
        [this] { form1_.labelCmClick(); });
    add(LabelId::Button, {478, 146, 510, 162}, Look::Blue, "", DT_LEFT,
        [this] { form1_.labelLrClick(); });
    add(LabelId::Typed, {420, 182, 560, 198}, Look::Plain, "");
    // Bottom row.
    add(LabelId::Keys, {10, 227, 380, 243}, Look::Plain, captions::kCaptureKeys, DT_LEFT,
        [this] { form1_.productPageClick(); });
    add(LabelId::Hide, {380, 227, 559, 243}, Look::Blue, captions::kHideKeys, DT_RIGHT,
        [this] { form1_.hideToTrayClick(); });
}

// The order of the last steps matters: the controls must exist before applyDpi() gives them fonts
// and places, and only then do refresh() and listChanged() fill them. Returns false when there is
// no window.
bool MainWindow::create(HINSTANCE instance) {
    instance_ = instance;
    taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = &MainWindow::windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = nullptr;  // painted whole in WM_PAINT
    windowClass.lpszClassName = kClassName;
    windowClass.hIcon = loadProgramIcon(instance, GetSystemMetrics(SM_CXICON));
    windowClass.hIconSm = loadProgramIcon(instance, GetSystemMetrics(SM_CXSMICON));
    // The result is not needed here: without a registered class the CreateWindowExW below returns
    // null, and create() reports that.
    RegisterClassExW(&windowClass);

    // The size is provisional, because kWidth and kHeight are client measures; applyDpi() sets the
    // real outer size. The last argument reaches windowProc() in WM_NCCREATE, which ties the
    // window to this object.
    window_ =
        CreateWindowExW(kExStyle, kClassName, widen(form1_.title()).c_str(), kStyle, CW_USEDEFAULT,
                        CW_USEDEFAULT, kWidth, kHeight, nullptr, nullptr, instance, this);
    if (window_ == nullptr) {
        return false;
    }
    // Explorer runs with normal rights: when this program runs as administrator, its messages
    // (the tray icon's notifications, "TaskbarCreated") must still get through.
    ChangeWindowMessageFilterEx(window_, kTrayMessage, MSGFLT_ALLOW, nullptr);
    if (taskbarCreated_ != 0) {
        ChangeWindowMessageFilterEx(window_, taskbarCreated_, MSGFLT_ALLOW, nullptr);
    }
    createControls();
    applyDpi(windowDpi(window_));
    refresh();
    listChanged();
    return true;
}

// The list and the check boxes are made with no size; layout() places them once the DPI is known.
// The order of creation is the Tab order: the list, then the boxes from the top down.
void MainWindow::createControls() {
    list_ = CreateWindowExW(
        WS_EX_CLIENTEDGE, L"LISTBOX", L"",
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY |
            LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS,
        0, 0, 0, 0, window_, reinterpret_cast<HMENU>(IDC_POSITION_LIST), instance_, nullptr);
    // The object travels as the reference data that listProc() gets back. The id 1 together with
    // the procedure names this subclass, so handleList() must remove it with the same pair.
    SetWindowSubclass(list_, &MainWindow::listProc, 1, reinterpret_cast<DWORD_PTR>(this));
    for (const CheckBox& c : kChecks) {
        const HWND box = CreateWindowExW(
            0, L"BUTTON", widen(c.caption).c_str(),
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 0, 0, 0, window_,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), instance_, nullptr);
        (c.id == IDC_RETURN_CURSOR ? returnCursorBox_
         : c.id == IDC_KEEP_ON_TOP ? keepOnTopBox_
                                   : clickSoundBox_) = box;
    }
    // The capture command has no visible button: it lies outside the client area, and Alt+Z
    // reaches it.
    captureButton_ = CreateWindowExW(
        0, L"BUTTON", widen(captions::kCapture).c_str(), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
        -400, -400, 80, 24, window_, reinterpret_cast<HMENU>(IDC_CAPTURE), instance_, nullptr);

    // TTS_ALWAYSTIP shows the tips even while the window is inactive.
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX | TTS_NOFADE | TTS_NOANIMATE,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_,
                               nullptr, instance_, nullptr);
    // TTF_IDISHWND makes the whole list window the tool. TTF_SUBCLASS lets the tooltip watch the
    // mouse messages by itself, so the message loop need not relay them.
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(list_);
    tool.lpszText = listTip_.data();
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // Each arrow is an area of the main window. Its rectangle stays empty, and so shows no tip,
    // until layout() sets it.
    for (auto [id, text] : {std::pair{kUpTool, &upTip_}, std::pair{kDownTool, &downTip_}}) {
        TTTOOLINFOW arrow{};
        arrow.cbSize = sizeof arrow;
        arrow.uFlags = TTF_SUBCLASS;
        arrow.hwnd = window_;
        arrow.uId = id;
        arrow.lpszText = text->data();
        SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&arrow));
    }
}

// Each edge is scaled on its own, not the width and height, so neighbours that share an edge still
// share it after rounding. At 144 dpi, {10, 207, 26, 223} becomes {15, 311, 39, 335}.
RECT MainWindow::toPixels(const RECT& d) const {
    return {scaled(d.left, dpi_), scaled(d.top, dpi_), scaled(d.right, dpi_),
            scaled(d.bottom, dpi_)};
}

// Runs once from create() and again on WM_DPICHANGED, and makes anew whatever depends on the size
// of a pixel. dpi_ is set first because toPixels(), layout() and applyListExtent() read it.
void MainWindow::applyDpi(UINT dpi) {
    dpi_ = dpi;
    // The null matters most for banner_: it is not made again here, but by the next paint(), which
    // takes null as the sign to draw it in the new size.
    for (HGDIOBJ* o :
         {reinterpret_cast<HGDIOBJ*>(&uiFont_), reinterpret_cast<HGDIOBJ*>(&listFont_),
          reinterpret_cast<HGDIOBJ*>(&nameFont_), reinterpret_cast<HGDIOBJ*>(&banner_)}) {
        if (*o != nullptr) {
            DeleteObject(*o);
            *o = nullptr;
        }
    }
    uiFont_ = makeUiFont(dpi);
    listFont_ = makeListFont(dpi);
    nameFont_ = makeNameFont(dpi, scaled(kBannerHeight, dpi));
    for (HICON* icon : {&bigIcon_, &smallIcon_}) {
        if (*icon != nullptr) {
            DestroyIcon(*icon);
        }
    }
    bigIcon_ = loadProgramIcon(instance_, systemMetric(SM_CXICON, dpi));
    smallIcon_ = loadProgramIcon(instance_, systemMetric(SM_CXSMICON, dpi));
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
    if (trayPresent_) {
        addTrayIcon();  // the icon of the new size
    }

    SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(listFont_), FALSE);
    for (HWND control : {returnCursorBox_, keepOnTopBox_, clickSoundBox_, captureButton_}) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont_), FALSE);
    }
    SendMessageW(tooltip_, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont_), FALSE);
    // A maximum width also turns on multi-line tips: without one, the tooltip ignores line breaks
    // in its text.
    SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, scaled(1000, dpi));

    // The client area keeps its size in 96-dpi units.
    RECT frame{0, 0, scaled(kWidth, dpi), scaled(kHeight, dpi)};
    adjustWindowRect(frame, kStyle, kExStyle | WS_EX_LAYERED, dpi);
    // The frame grows outwards from a client area at 0,0, so left and top come out negative, and
    // only the differences give the outer size.
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    layout();
    // The widths kept so far are pixels in the old font.
    updateListExtent();
    InvalidateRect(window_, nullptr, FALSE);
}

// Places the controls and the tooltip areas of the arrows by the current dpi_. The painted labels
// need nothing here, as they are converted each time they are drawn or hit.
void MainWindow::layout() {
    const RECT l = toPixels(kListDesign);
    MoveWindow(list_, l.left, l.top, l.right - l.left, l.bottom - l.top, TRUE);
    for (const CheckBox& c : kChecks) {
        const RECT r = toPixels(c.design);
        MoveWindow(GetDlgItem(window_, c.id), r.left, r.top, r.right - r.left, r.bottom - r.top,
                   TRUE);
    }
    for (auto [id, which] :
         {std::pair{kUpTool, LabelId::Up}, std::pair{kDownTool, LabelId::Down}}) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = window_;
        tool.uId = id;
        // label() finds both arrows, because the constructor has put them into the table before
        // any window exists.
        tool.rect = toPixels(label(which)->design);
        SendMessageW(tooltip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

MainWindow::Label* MainWindow::label(LabelId id) {
    for (Label& l : labels_) {
        if (l.id == id) {
            return &l;
        }
    }
    return nullptr;
}

// An unchanged text returns early, so refresh() can be called often without repainting anything.
// Before the window exists the text is only stored. The background is not erased, since paint()
// covers it.
void MainWindow::setLabel(LabelId id, const std::wstring& text) {
    Label* l = label(id);
    if (l == nullptr || l->text == text) {
        return;
    }
    l->text = text;
    if (window_ != nullptr) {
        const RECT r = toPixels(l->design);
        InvalidateRect(window_, &r, FALSE);
    }
}

// Cuts the clickable area down to the text, so the blank rest of a wide label does not react. At
// 96 dpi a text 100 wide, right-aligned in 380 to 559, is hit from 459 on; left-aligned in 10 to
// 380, it is hit up to 110. The max and min keep a text that is too long within its rectangle, and
// an empty text gives an area that no point hits.
RECT MainWindow::hitRect(const Label& l) const {
    RECT r = toPixels(l.design);
    if (l.look == Look::Arrow) {
        return r;
    }
    // Measured in the font that drawLabel() uses for clickable texts. Only the header is drawn in
    // the list's font, and it has no click function.
    const HDC dc = GetDC(window_);
    const HGDIOBJ old = SelectObject(dc, uiFont_);
    SIZE size{};
    GetTextExtentPoint32W(dc, l.text.c_str(), static_cast<int>(l.text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(window_, dc);
    if (l.align == DT_RIGHT) {
        r.left = std::max(r.left, r.right - size.cx);
    } else {
        r.right = std::min(r.right, r.left + size.cx);
    }
    return r;
}

// Serves both the hand cursor and the click itself, so the two agree on what can be clicked. The
// first match in table order wins.
MainWindow::Label* MainWindow::clickableAt(POINT client) {
    for (Label& l : labels_) {
        if (l.click) {
            const RECT r = hitRect(l);
            if (PtInRect(&r, client)) {
                return &l;
            }
        }
    }
    return nullptr;
}

void MainWindow::drawLabel(HDC dc, const Label& l) {
    const RECT r = toPixels(l.design);
    if (l.look == Look::Arrow) {
        drawArrow(dc, r.left, r.top, dpi_, l.id == LabelId::Up);
        return;
    }
    // The font stays selected on return; paint() puts the original one back after the last label.
    SelectObject(dc, l.look == Look::Header ? listFont_ : uiFont_);
    SetBkMode(dc, TRANSPARENT);
    switch (l.look) {
        case Look::Banner:
            SetTextColor(dc, RGB(255, 255, 255));
            break;
        case Look::Blue:
            SetTextColor(dc, kBlue);
            break;
        default:
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            break;
    }
    // DT_VCENTER works only together with DT_SINGLELINE. DT_NOPREFIX shows an ampersand as it is,
    // and a text that does not fit ends in an ellipsis.
    RECT box = r;
    DrawTextW(dc, l.text.c_str(), static_cast<int>(l.text.size()), &box,
              l.align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

// Composes the whole client area in a memory bitmap and copies just the dirty part to the screen,
// so no half-drawn state is visible. This is why WM_ERASEBKGND has nothing to do.
void MainWindow::paint(HDC target, const RECT& dirty) {
    RECT client{};
    GetClientRect(window_, &client);
    const int width = client.right, height = client.bottom;
    const HDC dc = CreateCompatibleDC(target);
    // Made for the target and not for dc: a new memory device context holds a monochrome bitmap,
    // and a bitmap compatible with it would be monochrome as well.
    const HBITMAP canvas = CreateCompatibleBitmap(target, width, height);
    const HGDIOBJ oldCanvas = SelectObject(dc, canvas);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));

    const int bannerHeight = scaled(kBannerHeight, dpi_);
    // The banner is drawn once and then copied on each paint, until applyDpi() drops it.
    if (banner_ == nullptr) {
        banner_ = CreateCompatibleBitmap(target, width, bannerHeight);
        const HDC bannerDc = CreateCompatibleDC(target);
        const HGDIOBJ old = SelectObject(bannerDc, banner_);
        const RECT area{0, 0, width, bannerHeight};
        drawBanner(bannerDc, area, bigIcon_, nameFont_);
        SelectObject(bannerDc, old);
        DeleteDC(bannerDc);
    }
    const HDC bannerDc = CreateCompatibleDC(target);
    const HGDIOBJ oldBanner = SelectObject(bannerDc, banner_);
    BitBlt(dc, 0, 0, width, bannerHeight, bannerDc, 0, 0, SRCCOPY);
    SelectObject(bannerDc, oldBanner);
    DeleteDC(bannerDc);

    const HGDIOBJ oldFont = SelectObject(dc, uiFont_);
    for (const Label& l : labels_) {
        drawLabel(dc, l);
    }
    SelectObject(dc, oldFont);
    BitBlt(target, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top, dc,
           dirty.left, dirty.top, SRCCOPY);
    // A bitmap cannot be deleted while it is selected, so the old one goes back first.
    SelectObject(dc, oldCanvas);
    DeleteObject(canvas);
    DeleteDC(dc);
}

// --- Form1View ----------------------------------------------------------------------------------

void MainWindow::show() {
    if (window_ == nullptr) {
        return;
    }
    // SW_SHOW would leave a minimized window minimized.
    ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOW);
    // Some systems (Wine among them) keep no z-order for a hidden window: the on-top state
    // set while it was hidden is given again now that it shows.
    if (topmost_) {
        setTopmost(true);
    }
    SetForegroundWindow(window_);
}

void MainWindow::hide() {
    if (window_ != nullptr) {
        ShowWindow(window_, SW_HIDE);
    }
}

void MainWindow::minimize() {
    if (window_ != nullptr) {
        // Shown or hidden, the window goes to the task bar; the focus stays where it is.
        ShowWindow(window_, SW_SHOWMINNOACTIVE);
    }
}

// The wish is remembered even without a window, and show() applies it again.
void MainWindow::setTopmost(bool on) {
    topmost_ = on;
    if (window_ != nullptr) {
        SetWindowPos(window_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

// Brings the title, the labels and the check boxes in line with the presenter. Each is compared
// with what is shown first, so calling this when nothing has changed draws nothing.
void MainWindow::refresh() {
    if (window_ == nullptr) {
        return;
    }
    const std::wstring title = widen(form1_.title());
    if (title != title_) {
        title_ = title;
        SetWindowTextW(window_, title_.c_str());
    }
    setLabel(LabelId::Cursor, widen(form1_.positionText()));
    setLabel(LabelId::Count, widen(form1_.countText()));
    setLabel(LabelId::Typed, widen(form1_.sentKeysText()));
    setLabel(LabelId::Test, widen(form1_.testModeText()));
    setLabel(LabelId::Kind, widen(form1_.labelCm()));
    setLabel(LabelId::Button, widen(form1_.labelLrclick()));
    const storage::ClickOptions& o = form1_.options();
    for (auto [box, on] :
         {std::pair{returnCursorBox_, o.returnAfterClick}, std::pair{keepOnTopBox_, o.windowOnTop},
          std::pair{clickSoundBox_, o.clickHintSound}}) {
        const WPARAM state = on ? BST_CHECKED : BST_UNCHECKED;
        // BM_SETCHECK sends no BN_CLICKED, so a state set from here does not come back through
        // command() as if the user had clicked.
        if (static_cast<WPARAM>(SendMessageW(box, BM_GETCHECK, 0, 0)) != state) {
            SendMessageW(box, BM_SETCHECK, state, 0);
        }
    }
}

// Makes the list box match the presenter's list in a fixed order: rows first, then the selection,
// then the scroll position, and the current line last. Redrawing is off meanwhile, and the box is
// painted once at the end.
void MainWindow::listChanged() {
    if (list_ == nullptr) {
        return;
    }
    // While this is set, reportSelection() returns at once, so a half-filled box is never passed
    // on as the user's selection.
    drawingList_ = true;
    const PositionList& lines = form1_.list();
    const int n = static_cast<int>(lines.size());
    SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    const int topBefore = static_cast<int>(SendMessageW(list_, LB_GETTOPINDEX, 0, 0));
    if (SendMessageW(list_, LB_GETCOUNT, 0, 0) == 0 && n > 0) {
        // Reserves room for all rows in one go when an empty box is filled, counting 64 bytes for
        // each text: 100 rows reserve 6400 bytes.
        SendMessageW(list_, LB_INITSTORAGE, static_cast<WPARAM>(n), static_cast<LPARAM>(n) * 64);
    }
    // Lines are rewritten in place, so the box keeps its scroll position. Only the rows that
    // change are measured for the horizontal extent.
    TextMeasure measure(list_, listFont_);
    // The three callbacks cut the rows from an index on, replace one row, and append one. Each
    // makes the same change to widths_, so that entry i there is always the width of row i; the
    // horizontal extent depends on that.
    drawn_.sync(
        lines,
        [this](std::size_t from) {
            // Deletes from the end backwards, so the remaining indexes stay valid. With 10 rows
            // and from = 7, rows 9, 8 and 7 go.
            for (auto count = static_cast<WPARAM>(SendMessageW(list_, LB_GETCOUNT, 0, 0));
                 count > from;) {
                SendMessageW(list_, LB_DELETESTRING, --count, 0);
            }
            widths_.removeFrom(from);
        },
        [this, &measure](std::size_t i, const std::string& line) {
            const std::wstring text = widen(line);
            // A list box has no message that changes a row's text, so the row is deleted and
            // inserted again at the same index.
            SendMessageW(list_, LB_DELETESTRING, static_cast<WPARAM>(i), 0);
            SendMessageW(list_, LB_INSERTSTRING, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(text.c_str()));
            widths_.replace(i, measure.width(text));
        },
        [this, &measure](const std::string& line) {
            const std::wstring text = widen(line);
            SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
            widths_.append(measure.width(text));
        });
    // The index -1 addresses every row. Clearing them all first matters because rows that were not
    // rewritten keep their old selection, while rewritten ones have lost theirs.
    SendMessageW(list_, LB_SETSEL, FALSE, -1);
    for (int i = 0; i < n; ++i) {
        if (lines.isSelected(static_cast<std::size_t>(i))) {
            SendMessageW(list_, LB_SETSEL, TRUE, i);
        }
    }
    // The max turns an error result of -1 into the first row. This comes before the caret is set,
    // which may have to scroll further.
    SendMessageW(list_, LB_SETTOPINDEX, static_cast<WPARAM>(std::max(topBefore, 0)), 0);
    if (lines.hasCurrent()) {
        // Also scrolls the current line into view.
        SendMessageW(list_, LB_SETCARETINDEX, static_cast<WPARAM>(lines.current()), FALSE);
    }
    // Turning redraw on again does not repaint what changed in the meantime, hence the
    // InvalidateRect.
    SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list_, nullptr, TRUE);
    applyListExtent();
    drawingList_ = false;
}

// Every row measured again: the list's font has changed.
void MainWindow::updateListExtent() {
    if (list_ == nullptr) {
        return;
    }
    // Measured from the rows that the box shows, not from the presenter's list, so the entries
    // keep matching the rows by index.
    widths_.clear();
    TextMeasure measure(list_, listFont_);
    for (const std::string& row : drawn_.rows()) {
        widths_.append(measure.width(widen(row)));
    }
    applyListExtent();
}

void MainWindow::applyListExtent() {
    // Leaves 8 units free after the longest row, which is 12 pixels at 144 dpi. The message is
    // sent only when the sum has changed.
    const int extent = widths_.widest() + scaled(8, dpi_);
    if (extent != extent_) {
        extent_ = extent;
        SendMessageW(list_, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(extent), 0);
    }
}

// Reads the selection and the caret row back from the box and hands both to the presenter, the
// selected indexes in ascending order.
void MainWindow::reportSelection() {
    if (drawingList_) {
        return;
    }
    const int count = static_cast<int>(SendMessageW(list_, LB_GETCOUNT, 0, 0));
    std::vector<std::size_t> selected;
    const int selectedCount = static_cast<int>(SendMessageW(list_, LB_GETSELCOUNT, 0, 0));
    // Zero and the negative LB_ERR both leave the selection empty. An error from LB_GETSELITEMS
    // does the same, as the loop then runs no times.
    if (selectedCount > 0) {
        std::vector<int> items(static_cast<std::size_t>(selectedCount));
        const int got =
            static_cast<int>(SendMessageW(list_, LB_GETSELITEMS, static_cast<WPARAM>(selectedCount),
                                          reinterpret_cast<LPARAM>(items.data())));
        for (int i = 0; i < got; ++i) {
            selected.push_back(static_cast<std::size_t>(items[static_cast<std::size_t>(i)]));
        }
        std::sort(selected.begin(), selected.end());
    }
    // An empty box has no caret row; -1 tells the presenter so.
    const int current =
        count > 0 ? static_cast<int>(SendMessageW(list_, LB_GETCARETINDEX, 0, 0)) : -1;
    form1_.listSelectionChanged(selected, current);
}

// SetLayeredWindowAttributes needs WS_EX_LAYERED, so the style is added first, with the others
// kept. Values outside a byte are clamped: 300 counts as 255 and -5 as 0.
void MainWindow::setOpacity(int alpha) {
    if (window_ == nullptr) {
        return;
    }
    const LONG_PTR ex = GetWindowLongPtrW(window_, GWL_EXSTYLE);
    SetWindowLongPtrW(window_, GWL_EXSTYLE, ex | WS_EX_LAYERED);
    SetLayeredWindowAttributes(window_, 0, static_cast<BYTE>(std::clamp(alpha, 0, 255)), LWA_ALPHA);
}

// Used when the icon is switched on, when its size changes and when Explorer has started again.
// The shell tells icons apart by window and id, so a repeated call updates the one icon and adds
// no second.
void MainWindow::addTrayIcon() {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kTrayId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = smallIcon_;
    // Cuts a tip that is too long for the fixed array and always ends it with a null.
    lstrcpynW(data.szTip, trayTip_.c_str(), static_cast<int>(std::size(data.szTip)));
    // Adding an icon that is there already fails; it then gets the new icon and tip instead.
    if (!Shell_NotifyIconW(NIM_ADD, &data)) {
        Shell_NotifyIconW(NIM_MODIFY, &data);
    }
}

// The wish and the tip are stored before the shell is asked, because applyDpi() and the
// TaskbarCreated message put the icon back from these members.
void MainWindow::setTrayIcon(bool present, const std::string& tip) {
    if (window_ == nullptr) {
        return;
    }
    trayPresent_ = present;
    trayTip_ = widen(tip);
    if (present) {
        addTrayIcon();
        return;
    }
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kTrayId;
    Shell_NotifyIconW(NIM_DELETE, &data);
}

bool MainWindow::trayAvailable() {
    // The notification area is part of the shell's task bar: without Explorer (another shell,
    // or Explorer ended) there is nowhere to put the icon.
    return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr;
}

// Shows the menu at the cursor, waits for the choice and returns its id, or 0 when the menu was
// closed without one. It destroys the menu, so callers must not use the handle afterwards.
// TPM_RETURNCMD and TPM_NONOTIFY keep the choice from also arriving in command().
int MainWindow::trackMenu(HMENU menu, bool fromTray) {
    POINT at{};
    GetCursorPos(&at);
    // A menu of the notification area closes when the user clicks elsewhere only while its
    // owner is the foreground window.
    if (fromTray) {
        SetForegroundWindow(window_);
    }
    const int chosen = static_cast<int>(TrackPopupMenuEx(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, window_, nullptr));
    if (fromTray) {
        // The empty message makes the window's thread run once more after the menu has closed.
        // Without it, a tray menu opened again may vanish at once.
        PostMessageW(window_, WM_NULL, 0, 0);
    }
    DestroyMenu(menu);
    return chosen;
}

// The id of an entry is IDM_LIST_FIRST plus its index in kListMenu. Separators use up an index
// too, so the entry at index 3 comes back as kListMenu[3] even with a separator before it.
void MainWindow::popupListMenu() {
    const HMENU menu = CreatePopupMenu();
    for (std::size_t i = 0; i < std::size(kListMenu); ++i) {
        const ListMenuEntry& e = kListMenu[i];
        if (*e.caption == '\0') {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        } else {
            AppendMenuW(menu, MF_STRING, IDM_LIST_FIRST + i, widen(e.caption).c_str());
        }
    }
    const int chosen = trackMenu(menu, false);
    // A menu closed without a choice gives 0, which lies below the range.
    if (chosen >= IDM_LIST_FIRST &&
        chosen < IDM_LIST_FIRST + static_cast<int>(std::size(kListMenu))) {
        form1_.listMenuCommand(kListMenu[chosen - IDM_LIST_FIRST].item);
    }
}

void MainWindow::popupTrayMenu() {
    const HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, IDM_TRAY_SHOW, widen(kTrayMenuShow).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IDM_TRAY_QUIT, widen(kTrayMenuQuit).c_str());
    // Closing the menu without a choice gives 0 and matches neither id.
    const int chosen = trackMenu(menu, true);
    if (chosen == IDM_TRAY_SHOW) {
        form1_.trayMenuShow();
    } else if (chosen == IDM_TRAY_QUIT) {
        form1_.trayMenuQuit();
    }
}

// Numbered like the list's menu, but the choice goes to form3_.
void MainWindow::popupSchemeMenu() {
    const HMENU menu = CreatePopupMenu();
    for (std::size_t i = 0; i < std::size(kSchemeMenu); ++i) {
        AppendMenuW(menu, MF_STRING, IDM_SCHEME_FIRST + i, widen(kSchemeMenu[i].caption).c_str());
    }
    const int chosen = trackMenu(menu, false);
    if (chosen >= IDM_SCHEME_FIRST &&
        chosen < IDM_SCHEME_FIRST + static_cast<int>(std::size(kSchemeMenu))) {
        form3_.menuCommand(kSchemeMenu[chosen - IDM_SCHEME_FIRST].item);
    }
}

// Takes the icon away and stops the sampler before onQuit ends the loop. The window itself stays
// until the destructor. The sampler can be null, because it is attached only after create().
void MainWindow::quit() {
    if (trayPresent_) {
        setTrayIcon(false, narrow(trayTip_));
    }
    if (sampler_ != nullptr) {
        sampler_->stop();
    }
    if (onQuit) {
        onQuit();
    }
}

// --- The foreground window of a program with more rights ------------------------------------

bool MainWindow::anyBoundHotkey() const {
    return form1_.list().anyHotkey();
}

// Runs when the poll reports a key, so it has to stay cheap: the costly look at the foreground
// window's rights is cached for as long as the same window stays in front.
void MainWindow::keyActivity() {
    if (elevatedNoticeShown_ || window_ == nullptr) {
        return;
    }
    // Looked up once per foreground window, not on every key.
    const HWND foreground = GetForegroundWindow();
    if (foreground != lastForeground_) {
        lastForeground_ = foreground;
        lastForegroundOutranks_ = platform::win32::foregroundWindowOutranksUs();
    }
    if (lastForegroundOutranks_ && anyBoundHotkey()) {
        // Not from inside the key report: the box runs a message loop of its own.
        PostMessageW(window_, kElevatedNotice, 0, 0);
    }
}

// Several of these messages can be queued before the first is handled, so the conditions are
// checked again here. When a prompt is open or the program is closing, nothing is marked as shown,
// and a later key can try again.
void MainWindow::showElevatedNotice() {
    if (elevatedNoticeShown_ || prompts_.busy() || form1_.closing()) {
        return;
    }
    // Set before the box opens, because the box's own message loop delivers any further notices.
    elevatedNoticeShown_ = true;
    prompts_.information(form1_.title(), kElevatedText);
}

// --- Messages --------------------------------------------------------------------------------

bool MainWindow::translateMessage(MSG& msg) {
    // Messages for other windows go back to the main loop untouched.
    if (window_ == nullptr || (msg.hwnd != window_ && !IsChild(window_, msg.hwnd))) {
        return false;
    }
    // Alt+Z presses the hidden capture button.
    if (msg.message == WM_SYSKEYDOWN && msg.wParam == 'Z') {
        SendMessageW(window_, WM_COMMAND, MAKEWPARAM(IDC_CAPTURE, BN_CLICKED),
                     reinterpret_cast<LPARAM>(captureButton_));
        return true;
    }
    // IsDialogMessageW dispatches what it handles, Tab and the arrows among them, so true tells
    // the loop to leave the message alone.
    return IsDialogMessageW(window_, &msg) != 0;
}

// The object is known only from WM_NCCREATE on. Messages that arrive earlier, or after the
// destructor has cleared the pointer, get the default handling. window_ is set here because
// handle() needs it before CreateWindowExW has returned.
LRESULT CALLBACK MainWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* self = static_cast<MainWindow*>(create->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->handle(message, wParam, lParam);
}

void MainWindow::command(int id, int code) {
    // An automatic check box has already switched by the time BN_CLICKED arrives, so this reads
    // the new state.
    auto checked = [this](int box) {
        return SendMessageW(GetDlgItem(window_, box), BM_GETCHECK, 0, 0) == BST_CHECKED;
    };
    switch (id) {
        case IDC_POSITION_LIST:
            if (code == LBN_SELCHANGE) {
                reportSelection();
            } else if (code == LBN_DBLCLK) {
                // Reported first, so that the double click acts on the row that was just hit.
                reportSelection();
                form1_.listDoubleClick();
            }
            break;
        case IDC_RETURN_CURSOR:
            if (code == BN_CLICKED) {
                form1_.setReturnCursor(checked(IDC_RETURN_CURSOR));
            }
            break;
        case IDC_KEEP_ON_TOP:
            if (code == BN_CLICKED) {
                form1_.setKeepOnTop(checked(IDC_KEEP_ON_TOP));
            }
            break;
        case IDC_CLICK_SOUND:
            if (code == BN_CLICKED) {
                form1_.setClickSound(checked(IDC_CLICK_SOUND));
            }
            break;
        case IDC_CAPTURE:
            if (code == BN_CLICKED) {
                form1_.captureCommand();
            }
            break;
        default:
            // IDOK and IDCANCEL from Enter and Esc: the window is no dialog, Esc is a hotkey
            // the poll sees for itself.
            break;
    }
}

// A case that returns has finished with the message; one that breaks passes it on to
// DefWindowProcW at the end.
LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            const HDC dc = BeginPaint(window_, &ps);
            paint(dc, ps.rcPaint);
            EndPaint(window_, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            // Gives the check boxes the same background as the painted window. The brush belongs
            // to the system and must not be deleted.
            SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        case WM_SETCURSOR:
            // wParam names the window under the cursor, so the child controls keep their own
            // cursors.
            if (reinterpret_cast<HWND>(wParam) == window_ && LOWORD(lParam) == HTCLIENT) {
                POINT p{};
                GetCursorPos(&p);
                ScreenToClient(window_, &p);
                if (clickableAt(p) != nullptr) {
                    SetCursor(LoadCursorW(nullptr, IDC_HAND));
                    return TRUE;
                }
            }
            break;
        case WM_LBUTTONDOWN:
            // With the mouse captured, the release arrives here even when it happens outside the
            // window.
            SetCapture(window_);
            return 0;
        case WM_LBUTTONUP: {
            ReleaseCapture();
            // The place of the release decides, so dragging off a label before letting go cancels
            // the click. The coordinates are signed: under capture they can be negative.
            const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (Label* l = clickableAt(p)) {
                // Copied: the action may well redraw the labels.
                const std::function<void()> click = l->click;
                click();
            }
            return 0;
        }
        case WM_COMMAND:
            command(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case kTrayMessage:
            // The low word holds the mouse message of the icon. Those that make no gesture are
            // dropped.
            if (const std::optional<TrayGesture> gesture = trayGesture(LOWORD(lParam))) {
                form1_.trayNotify(*gesture);
            }
            return 0;
        case kElevatedNotice:
            showElevatedNotice();
            return 0;
        case WM_ENTERMENULOOP:
        case WM_ENTERSIZEMOVE:
            // poll_ is null until the main program has set it, and again after its loop has ended.
            if (poll_ != nullptr) {
                poll_->enterModalLoop();
            }
            break;
        case WM_EXITMENULOOP:
        case WM_EXITSIZEMOVE:
            if (poll_ != nullptr) {
                poll_->leaveModalLoop();
            }
            break;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            // The window first moves to the place that Windows suggests for the new DPI.
            // applyDpi() then sets the size from the design measures and leaves the position
            // alone.
            SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            applyDpi(HIWORD(wParam));
            return 0;
        }
        case WM_SETTINGCHANGE:
        case WM_SYSCOLORCHANGE:
            // System colours are read at each paint, so a repaint is enough to pick up new ones.
            InvalidateRect(window_, nullptr, FALSE);
            break;
        case WM_ACTIVATE:
            // The keyboard focus goes back where it was when the window was left, at first to
            // the list, so Delete, Ctrl+A and the arrows act at once.
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                if (focus != nullptr && IsChild(window_, focus)) {
                    lastFocus_ = focus;
                }
            } else if (!HIWORD(wParam)) {
                // Skipped for a minimized window, which the high word reports. The list stands in
                // when no control had the focus yet or that control is gone.
                SetFocus(lastFocus_ != nullptr && IsWindow(lastFocus_) ? lastFocus_ : list_);
            }
            // DefWindowProcW would set the focus to the main window itself and undo the choice
            // above.
            return 0;
        case WM_CLOSE:
            // The presenter decides: it may ask first, and it ends the program through quit().
            form1_.close();
            return 0;
        case WM_QUERYENDSESSION:
            // Agrees to the end of the session without saving yet, since another program can still
            // refuse. WM_ENDSESSION then brings the decision, with wParam zero when the session
            // goes on.
            return TRUE;
        case WM_ENDSESSION:
            // Windows is going down and will not wait for questions: keep what there is.
            if (wParam) {
                form1_.sessionEnd(SessionEnd::Ending);
            }
            return 0;
        default:
            // Registered messages get their numbers at run time and so cannot be case labels. The
            // test for zero keeps an unset number from matching WM_NULL, which trackMenu() posts.
            if (message == secondStartMessage_ && secondStartMessage_ != 0) {
                form1_.secondStartShow();
                return 0;
            }
            if (message == taskbarCreated_ && taskbarCreated_ != 0) {
                // Explorer started again with an empty notification area.
                if (trayPresent_) {
                    addTrayIcon();
                }
                return 0;
            }
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

// Unpacks the object that createControls() passed as reference data.
LRESULT CALLBACK MainWindow::listProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR, DWORD_PTR self) {
    return reinterpret_cast<MainWindow*>(self)->handleList(list, message, wParam, lParam);
}

// Sees the list's messages before the list box does. Returning a value keeps a message from the
// box, while DefSubclassProc lets it through.
LRESULT MainWindow::handleList(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    switch (message) {
        case WM_KEYDOWN:
            if (wParam == VK_DELETE) {
                form1_.listKeyDown(vk::kDelete, ctrl);
                return 0;
            }
            if (wParam == 'A' && ctrl) {
                // The presenter selects; the box must not do anything of its own.
                form1_.listKeyDown(vk::kA, true);
                return 0;
            }
            break;
        case WM_KEYUP:
            if (wParam == VK_UP || wParam == VK_DOWN) {
                // The box handles the key before the presenter hears of it, so the presenter finds
                // the list up to date.
                const LRESULT r = DefSubclassProc(list, message, wParam, lParam);
                form1_.listKeyUp(wParam == VK_UP ? vk::kUp : vk::kDown);
                return r;
            }
            break;
        case WM_CHAR:
            if (ctrl && wParam == 1) {  // Ctrl+A as a character: already handled
                return 0;
            }
            break;
        case WM_RBUTTONDOWN:
            // The right button leaves the selection as it is, so the menu acts on what was
            // selected.
            return 0;
        case WM_RBUTTONUP:
            // Because the release is not passed on, the system makes no WM_CONTEXTMENU out of it,
            // and the menu opens only once.
            popupListMenu();
            return 0;
        case WM_CONTEXTMENU:
            if (lParam == -1) {  // the menu key or Shift+F10
                popupListMenu();
            }
            return 0;
        case WM_GETDLGCODE:
            // The list keeps the arrow keys and character keys for itself.
            return DefSubclassProc(list, message, wParam, lParam) | DLGC_WANTARROWS |
                   DLGC_WANTCHARS;
        case WM_NCDESTROY:
            // A subclass has to be removed before its window is gone. The message still goes on to
            // the box below.
            RemoveWindowSubclass(list, &MainWindow::listProc, 1);
            break;
        default:
            break;
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

}  // namespace tapvane::win32ui
