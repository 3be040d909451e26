#pragma once

// The main window's pictures, drawn with GDI at the window's DPI, and its fonts.

#include <windows.h>

namespace tapvane::win32ui {

// The program's icon from the resources at `size` pixels; the system's application icon when
// the resources have none.
HICON loadProgramIcon(HINSTANCE instance, int size);

// The strip along the top of the main window: the program's blues, a thin amber line along its
// bottom edge, the icon and the display name on the left.
void drawBanner(HDC dc, const RECT& area, HICON icon, HFONT nameFont);
// The 16 x 16 (at 96 dpi) arrow that moves a list line up or down, with its top left at x, y.
void drawArrow(HDC dc, int x, int y, UINT dpi, bool up);

// The window's text font, 12 pixels at 96 dpi, in a face that has the Chinese characters.
HFONT makeUiFont(UINT dpi);
// The list's font: monospaced with every Chinese character exactly two Latin columns wide, so
// lines of the same shape line up in columns; a monospaced font without that property where
// the system has none.
HFONT makeListFont(UINT dpi);
// The display name in the banner: bold italic.
HFONT makeNameFont(UINT dpi, int bannerHeight);

}  // namespace tapvane::win32ui
