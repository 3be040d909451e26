#pragma once

#include <QFont>

namespace tapvane::qtui {

// The font of the position list and its column header: fixed-pitch with Chinese glyphs.
// WenQuanYi Micro Hei Mono (Debian: fonts-wqy-microhei, which the set-up installs) comes first:
// it costs the running program about 3 MB less than Noto's CJK collection. Its Chinese is not
// exactly two of its Latin columns wide, so the list is drawn on columns (ColumnText). Falls
// back to the system's fixed font when no such font is installed.
QFont listFont();

// Whether `font` draws all Latin characters alike and has Chinese glyphs of its own.
bool isFixedPitchWithChinese(const QFont& font);

// Puts the list's font first among the fallbacks of the application's font, so Chinese text
// takes its glyphs from the file the position list uses already instead of loading whichever
// other Chinese font fontconfig prefers. Latin text keeps the desktop's font.
void preferListFontForChinese();

// The pixel size of the main window's text: the window has a fixed size, so it does not follow
// a larger desktop font.
inline constexpr int kMainWindowPixelSize = 12;

}  // namespace tapvane::qtui
