/*
 * Draws the main window's banner and arrows with plain GDI and picks the icon and fonts they and
 * the list use. Colours are mixed from a small fixed palette with integer arithmetic. Fonts are
 * chosen by trying faces in order of preference, since GDI silently substitutes another face for a
 * missing one. The font makers hand a new GDI object to the caller, who has to delete it; the
 * drawing functions borrow the icon and font passed to them and delete just the brushes and pens
 * they create.
 */
#include "ui/win32/art.h"

#include <algorithm>
#include <initializer_list>

#include "ui/win32/dpi.h"
#include "ui/win32/resource.h"

namespace tapvane::win32ui {

namespace {

constexpr COLORREF kDeep = RGB(0x1d, 0x3f, 0x7a);
constexpr COLORREF kMid = RGB(0x1f, 0x5f, 0x8e);
constexpr COLORREF kSea = RGB(0x1f, 0x8a, 0x9c);
constexpr COLORREF kGlow = RGB(0xff, 0xc8, 0x4a);

// Moves each channel from a towards b by num/den, so 0 gives a and den gives b; num has to stay
// within 0 to den. Division truncates: kDeep half way to black turns red 29 into 29 - 14 = 15. A
// den below 1 counts as 1, which avoids a division by zero.
COLORREF blend(COLORREF a, COLORREF b, int num, int den) {
    auto channel = [&](int ca, int cb) { return ca + (cb - ca) * num / std::max(den, 1); };
    return RGB(channel(GetRValue(a), GetRValue(b)), channel(GetGValue(a), GetGValue(b)),
               channel(GetBValue(a), GetBValue(b)));
}

int CALLBACK noteFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    // Returning 0 stops the enumeration, as one match is enough.
    return 0;
}

bool fontExists(const wchar_t* face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    const HDC dc = GetDC(nullptr);
    EnumFontFamiliesExW(dc, &wanted, &noteFamily, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

HFONT makeFont(const wchar_t* face, int pixels, int weight = FW_NORMAL, bool italic = false,
               BYTE pitch = DEFAULT_PITCH) {
    LOGFONTW f{};
    // A negative height asks for the character height without internal leading; a positive one
    // would mean the whole cell and give smaller glyphs.
    f.lfHeight = -pixels;
    f.lfWeight = weight;
    f.lfItalic = italic ? TRUE : FALSE;
    f.lfCharSet = DEFAULT_CHARSET;
    f.lfQuality = CLEARTYPE_QUALITY;
    f.lfPitchAndFamily = pitch;
    lstrcpynW(f.lfFaceName, face, LF_FACESIZE);
    return CreateFontIndirectW(&f);
}

int textWidth(HDC dc, const wchar_t* text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
    return size.cx;
}

// Tells whether a Chinese character takes exactly two Latin columns, which text aligned by columns
// needs. If "a" is 6 pixels wide, "W" and the space must be 6 too, and the two full-width samples
// 12. The check for narrow > 0 rejects a failed measurement, where all the widths would be 0 and
// so agree.
bool isTwoColumnCjk(HFONT font) {
    const HDC dc = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, font);
    const int narrow = textWidth(dc, L"a");
    const bool ok = narrow > 0 && textWidth(dc, L"W") == narrow && textWidth(dc, L" ") == narrow &&
                    textWidth(dc, L"\u51fb") == 2 * narrow &&  // 击
                    textWidth(dc, L"\uff1a") == 2 * narrow;    // full-width colon
    // The font must leave the device context before a caller may delete it.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return ok;
}

}  // namespace

// An icon from the program's resources belongs to the caller. The fallback is a predefined system
// icon loaded as shared, which must not be destroyed. The result can still be null, and
// drawBanner() then leaves the icon out.
HICON loadProgramIcon(HINSTANCE instance, int size) {
    auto icon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(IDI_TAPVANE), IMAGE_ICON, size, size, 0));
    if (icon == nullptr) {
        icon = static_cast<HICON>(
            LoadImageW(nullptr, MAKEINTRESOURCEW(32512), IMAGE_ICON, size, size, LR_SHARED));
    }
    return icon;
}

// Sizes follow from the area. At 400 by 36 the colours meet at x = 220, the bottom line is 2 high,
// the icon is 36 - 10 = 26 and starts 4 below the top, and the name starts at 6 + 26 + 12 = 44.
// The font is put back at the end, but the text colour and background mode stay changed.
void drawBanner(HDC dc, const RECT& area, HICON icon, HFONT nameFont) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const int split = width * 55 / 100;
    const int line = std::max(2, height / 16);
    for (int x = 0; x < width; ++x) {
        const COLORREF c = x < split ? blend(kDeep, kMid, x, split)
                                     : blend(kMid, kSea, x - split, width - split);
        // A soft light behind the name.
        const int light = std::max(0, 60 - x * 60 / std::max(1, width / 3));
        // The light fades from 60/255 white at the left edge to nothing a third of the way across.
        const COLORREF lit = blend(c, RGB(255, 255, 255), light, 255);
        RECT column{area.left + x, area.top, area.left + x + 1, area.bottom - line};
        const HBRUSH brush = CreateSolidBrush(lit);
        FillRect(dc, &column, brush);
        DeleteObject(brush);
        RECT edge{area.left + x, area.bottom - line, area.left + x + 1, area.bottom};
        const HBRUSH edgeBrush = CreateSolidBrush(blend(c, kGlow, 200, 255));
        FillRect(dc, &edge, edgeBrush);
        DeleteObject(edgeBrush);
    }

    const int iconSize = height - height * 10 / 36;
    const int iconTop = area.top + (height - line - iconSize) / 2;
    if (icon != nullptr) {
        DrawIconEx(dc, area.left + height / 6, iconTop, icon, iconSize, iconSize, 0, nullptr,
                   DI_NORMAL);
    }
    const HGDIOBJ old = SelectObject(dc, nameFont);
    SetBkMode(dc, TRANSPARENT);
    RECT text{area.left + height / 6 + iconSize + height / 3, area.top, area.right,
              area.bottom - line};
    // The shadow is the same text one pixel right and down, and has to be drawn first to lie under
    // the white name.
    RECT shadow = text;
    OffsetRect(&shadow, 1, 1);
    SetTextColor(dc, blend(kDeep, RGB(0, 0, 0), 1, 2));
    DrawTextW(dc, L"Tapvanix", -1, &shadow, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SetTextColor(dc, RGB(255, 255, 255));
    DrawTextW(dc, L"Tapvanix", -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
}

void drawArrow(HDC dc, int x, int y, UINT dpi, bool up) {
    // The arrow on a 16-unit grid, pointing up; the down arrow is its mirror image.
    const double grid[][2] = {{8, 1.5},    {14.5, 8.5}, {10.5, 8.5}, {10.5, 14.5},
                              {5.5, 14.5}, {5.5, 8.5},  {1.5, 8.5}};
    POINT points[7];
    const double unit = dpi / 96.0;
    for (int i = 0; i < 7; ++i) {
        // The mirror image swaps y for 16 - y: at 96 dpi the tip, at 1.5, is drawn 2 pixels below
        // y when up and 15 when down. Adding 0.5 before the cast rounds to the nearest pixel.
        const double gy = up ? grid[i][1] : 16 - grid[i][1];
        points[i] = {x + static_cast<LONG>(grid[i][0] * unit + 0.5),
                     y + static_cast<LONG>(gy * unit + 0.5)};
    }
    const HBRUSH brush = CreateSolidBrush(blend(kSea, kDeep, 1, 3));
    const HPEN pen = CreatePen(PS_SOLID, std::max(1, static_cast<int>(unit + 0.5)), kDeep);
    const HGDIOBJ oldBrush = SelectObject(dc, brush);
    const HGDIOBJ oldPen = SelectObject(dc, pen);
    Polygon(dc, points, 7);
    // GDI does not delete a pen or brush properly while it is selected, so the old ones go back
    // first.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
}

HFONT makeUiFont(UINT dpi) {
    const int pixels = scaled(12, dpi);
    for (const wchar_t* face : {L"Microsoft YaHei UI", L"Microsoft YaHei", L"SimSun",
                                L"Noto Sans CJK SC", L"WenQuanYi Micro Hei"}) {
        if (fontExists(face)) {
            return makeFont(face, pixels);
        }
    }
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        // Just the face name of the system's message font is taken; the size stays the one
        // computed for dpi.
        return makeFont(metrics.lfMessageFont.lfFaceName, pixels);
    }
    return makeFont(L"Segoe UI", pixels);
}

// Returns the first installed face that passes isTwoColumnCjk(). The first installed face that
// fails is kept as the fallback, and any other font made on the way is deleted, so one font is
// left for the caller.
HFONT makeListFont(UINT dpi) {
    const int pixels = scaled(12, dpi);
    // NSimSun (新宋体) is on every Chinese Windows; Noto's monospaced CJK font is what Wine finds
    // on a Linux desktop.
    const wchar_t* const faces[] = {L"NSimSun", L"\u65b0\u5b8b\u4f53", L"Noto Sans Mono CJK SC",
                                    L"MS Gothic", L"SimSun"};
    HFONT fallback = nullptr;
    for (const wchar_t* face : faces) {
        if (!fontExists(face)) {
            continue;
        }
        const HFONT font = makeFont(face, pixels, FW_NORMAL, false, FIXED_PITCH | FF_MODERN);
        if (isTwoColumnCjk(font)) {
            if (fallback != nullptr) {
                DeleteObject(fallback);
            }
            return font;
        }
        if (fallback == nullptr) {
            fallback = font;
        } else {
            DeleteObject(font);
        }
    }
    return fallback != nullptr ? fallback
                               : makeFont(L"Consolas", pixels, FW_NORMAL, false,
                                          FIXED_PITCH | FF_MODERN);
}

HFONT makeNameFont(UINT dpi, int bannerHeight) {
    (void)dpi;
    // The size depends on the banner alone: a height of 36 gives 36 * 11 / 20 = 19 pixels.
    return makeFont(L"Segoe UI", bannerHeight * 11 / 20, FW_BOLD, true);
}

}  // namespace tapvane::win32ui
