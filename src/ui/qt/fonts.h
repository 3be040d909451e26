#pragma once

#include <QFont>

namespace tapvane::qtui {

// The font of the position list and its column header: monospaced, with every Chinese
// character exactly two Latin columns wide, so lines of the same shape line up in columns.
// Falls back to the system's fixed font (whose Chinese may be narrower) when no such font is
// installed.
QFont listFont();

// Whether `font` draws a Chinese character exactly as wide as two Latin characters, and all
// Latin characters alike.
bool isTwoColumnCjk(const QFont& font);

// Puts Noto Sans Mono CJK (Debian: fonts-noto-cjk, which the set-up installs) first among the
// fallbacks of the application's font, so Chinese text takes its glyphs from the file the
// position list uses already instead of loading whichever other Chinese font fontconfig
// prefers. Latin text keeps the desktop's font.
void preferNotoForChinese();

// The pixel size of the main window's text: the window has a fixed size, so it does not follow
// a larger desktop font.
inline constexpr int kMainWindowPixelSize = 12;

}  // namespace tapvane::qtui
