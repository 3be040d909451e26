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

// The pixel size of the main window's text: the window has a fixed size, so it does not follow
// a larger desktop font.
inline constexpr int kMainWindowPixelSize = 12;

}  // namespace tapvane::qtui
