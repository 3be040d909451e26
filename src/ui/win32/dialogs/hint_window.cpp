/*
 * Builds and paints the start-up hint and runs its auto-close timer for the Form9 presenter.
 * create() makes the controls and draws once; show() then starts the countdown, which needs the
 * window to exist. Clicks, the frame's close and the timer go to the presenter, and the window
 * itself goes away only through hide() or destruction. timerRunning is what show(), hide(), draw()
 * and the timer handler share, so the timer is set at most once at a time.
 */
#include <algorithm>
#include <iterator>
#include <string>

#include "help/form9.h"
#include "model/version.h"
#include "ui/win32/dialogs/dialog_host.h"
#include "ui/win32/dialogs/dialog_ids.h"
#include "ui/win32/dialogs/dialogs.h"

namespace tapvane::win32ui {

namespace id = ids::form9;

namespace {

// The banner and the version label start empty: SS_OWNERDRAW has the banner painted by drawItem(),
// and draw() fills in the version.
detail::Frame hintFrame() {
    using namespace detail;
    Frame f{kDisplayName, 420, 196, false, {}};
    f.controls = {
        label(id::kBanner, "", {0, 0, 420, 36}, SS_OWNERDRAW),
        groupBox(id::kHintFrame, Form9::kFrameCaption, {12, 44, 396, 104}),
        // Three lines of room for what takes two in most faces.
        label(id::kHintText, Form9::kTrustHint, {24, 66, 372, 72}),
        label(id::kVersionLabel, "", {12, 163, 240, 18}),
        button(id::kOkButton, Form9::kOk, {328, 158, 80, 28}, true),
    };
    return f;
}

// The colour part/whole of the way from a to b, each channel in integers rounded towards a. From
// green 63 to 95 at part 100 of 231 it gives 63 + 3200 / 231 = 76. whole must not be 0.
COLORREF mix(COLORREF a, COLORREF b, int part, int whole) {
    auto channel = [&](int x, int y) { return x + (y - x) * part / whole; };
    return RGB(channel(GetRValue(a), GetRValue(b)), channel(GetGValue(a), GetGValue(b)),
               channel(GetBValue(a), GetBValue(b)));
}

}  // namespace

struct HintWindow::Impl final : detail::DialogHost {
    explicit Impl(Form9& presenter) : form9(presenter) {}

    Form9& form9;
    bool timerRunning = false;

    // Does nothing while the timer runs, so a second show() does not restart the countdown.
    // Without a window SetTimer would make a timer under an id of its own choosing, hence the
    // hwnd() test. If SetTimer fails the flag stays false and the next show() tries again.
    void startTimer() {
        if (!timerRunning && hwnd() &&
            SetTimer(hwnd(), id::kAutoCloseTimer, Form9::kAutoCloseMs, nullptr)) {
            timerRunning = true;
        }
    }
    void stopTimer() {
        if (timerRunning && hwnd()) {
            KillTimer(hwnd(), id::kAutoCloseTimer);
        }
        timerRunning = false;
    }

    void onCommand(int control, int code) override {
        if (control == id::kOkButton && code == BN_CLICKED) {
            form9.closeClick();
        }
    }
    void onClose() override { form9.closeByFrame(); }
    void onTimer(UINT_PTR timer) override {
        if (timer == static_cast<UINT_PTR>(id::kAutoCloseTimer)) {
            // Once: the hint closes now, or has already been closed otherwise.
            stopTimer();
            form9.timer1();
        }
    }
    int initialFocus() const override { return id::kOkButton; }

    // The strip along the top: the program's blues from left to right, a click under a mouse
    // pointer and the display name.
    void drawItem(const DRAWITEMSTRUCT& d) override {
        const RECT& r = d.rcItem;
        const int w = r.right - r.left;
        const int h = r.bottom - r.top;
        if (w <= 0 || h <= 0) {
            return;
        }
        const HDC dc = CreateCompatibleDC(d.hDC);
        // Made compatible with the target and not with dc: a fresh memory DC holds a monochrome
        // bitmap, and the strip would lose its colours. Painting here and copying once at the end
        // keeps the steps off the screen.
        const HBITMAP bitmap = CreateCompatibleBitmap(d.hDC, w, h);
        const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);

        const COLORREF deep = RGB(0x1d, 0x3f, 0x7a);
        const COLORREF middle = RGB(0x1f, 0x5f, 0x8e);
        const COLORREF sea = RGB(0x1f, 0x8a, 0x9c);
        const COLORREF glow = RGB(0xff, 0xc8, 0x4a);
        // The first 55% runs from deep to middle, the rest from middle to sea: 231 of 420 pixels.
        // At a width of 1 bend is 0, but then the first branch is not taken, so mix() never
        // divides by 0.
        const int bend = w * 55 / 100;
        for (int x = 0; x < w; x += 2) {
            const COLORREF c =
                x < bend ? mix(deep, middle, x, bend) : mix(middle, sea, x - bend, w - bend);
            const HBRUSH brush = CreateSolidBrush(c);
            // Two pixels a step halves the brushes made; at an odd width the last column reaches
            // past the bitmap and is clipped.
            const RECT column{x, 0, x + 2, h};
            FillRect(dc, &column, brush);
            DeleteObject(brush);
        }
        const int line = std::max(1, scale(2));
        const HBRUSH glowBrush = CreateSolidBrush(glow);
        const RECT bottom{0, h - line, w, h};
        FillRect(dc, &bottom, glowBrush);
        DeleteObject(glowBrush);

        // The click's ring and the pointer whose tip is at its centre.
        const int tipX = scale(16);
        const int tipY = h * 2 / 5;
        const int ring = h / 4;
        const HPEN ringPen = CreatePen(PS_SOLID, std::max(1, scale(2)), glow);
        HGDIOBJ oldPen = SelectObject(dc, ringPen);
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        // Ellipse leaves out the right and bottom edges, so the 1 added there keeps the ring
        // centred on the tip.
        Ellipse(dc, tipX - ring, tipY - ring, tipX + ring + 1, tipY + ring + 1);
        const int u = std::max(1, h * 11 / 20);  // the pointer's height
        // The outline in fractions of u, starting at the tip. With h 36, u is 19 and the lowest
        // corner lies 19 * 154 / 160 = 18 below the tip, at 14 + 18 = 32.
        const POINT pointer[] = {
            {tipX, tipY},
            {tipX, tipY + u * 13 / 16},
            {tipX + u * 34 / 160, tipY + u * 102 / 160},
            {tipX + u * 58 / 160, tipY + u * 154 / 160},
            {tipX + u * 80 / 160, tipY + u * 144 / 160},
            {tipX + u * 57 / 160, tipY + u * 94 / 160},
            {tipX + u * 100 / 160, tipY + u * 94 / 160},
        };
        const HPEN outline = CreatePen(PS_SOLID, 1, deep);
        SelectObject(dc, outline);
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
        Polygon(dc, pointer, static_cast<int>(std::size(pointer)));
        // A pen or brush must not be deleted while a DC holds it, so the DC's first ones go back
        // in before the deletes.
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(ringPen);
        DeleteObject(outline);

        LOGFONTW face{};
        // Negative asks for the height of the characters without internal leading: -19 for h 36.
        face.lfHeight = -(h * 11 / 20);
        face.lfWeight = FW_BOLD;
        face.lfItalic = TRUE;
        face.lfQuality = ANTIALIASED_QUALITY;
        wcscpy(face.lfFaceName, L"Arial");
        const HFONT font = CreateFontIndirectW(&face);
        const HGDIOBJ oldFont = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        const std::wstring name = L"Tapvanix";
        // Ends above the glow line, so the name is centred in the blue part alone. The shadow is
        // drawn first, one pixel right and down, and the white text covers it.
        RECT text{scale(40), 0, w, h - line};
        RECT shadow = text;
        OffsetRect(&shadow, 1, 1);
        SetTextColor(dc, RGB(0x10, 0x20, 0x40));
        DrawTextW(dc, name.c_str(), -1, &shadow,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SetTextColor(dc, RGB(0xff, 0xff, 0xff));
        DrawTextW(dc, name.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, oldFont);
        DeleteObject(font);

        BitBlt(d.hDC, r.left, r.top, w, h, dc, 0, 0, SRCCOPY);
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }

    void draw() override {
        setText(id::kVersionLabel, form9.versionCaption());
        if (!form9.timerEnabled()) {
            stopTimer();
        }
    }
};

HintWindow::HintWindow(Form9& presenter) : DialogView(std::make_unique<Impl>(presenter)) {}

HintWindow::Impl& HintWindow::impl() const {
    return static_cast<Impl&>(host());
}
// Runs before the base class releases the host, so impl() still refers to a live object here.
HintWindow::~HintWindow() {
    impl().stopTimer();
}

void HintWindow::create(HINSTANCE instance, HWND owner) {
    if (impl().hwnd() || !impl().create(instance, owner, hintFrame())) {
        return;
    }
    SendMessageW(impl().hwnd(), DM_SETDEFID, id::kOkButton, 0);
    impl().draw();
}

// Shown without taking the focus: it comes up at start-up, before the main window.
void HintWindow::show() {
    impl().show(false);
    if (impl().form9.timerEnabled()) {
        impl().startTimer();
    }
}

void HintWindow::hide() {
    impl().stopTimer();
    impl().hide();
}

}  // namespace tapvane::win32ui
