/*
 * Chooses a font for the list by trying known families in order and measuring each, and places
 * that family behind the desktop's own in the application font.
 */
#include "ui/qt/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>

namespace tapvane::qtui {

bool isFixedPitchWithChinese(const QFont& font) {
    // Equal advances for a narrow letter, a wide one and the blank stand for fixed pitch; one
    // Chinese character and the full-width colon stand for Chinese coverage.
    const QFontMetricsF m(font);
    const qreal narrow = m.horizontalAdvance(QLatin1Char('a'));
    return narrow > 0 && m.horizontalAdvance(QLatin1Char('W')) == narrow &&
           m.horizontalAdvance(QLatin1Char(' ')) == narrow && m.inFont(QChar(0x51FB)) &&
           m.inFont(QChar(0xFF1A));
}

void preferListFontForChinese() {
    const QString family = listFont().family();
    QFont font = QGuiApplication::font();
    // The family the desktop's font resolves to: the default is often an alias such as "Sans
    // Serif", which a family list would pass over.
    const QString desktop = QFontInfo(font).family();
    if (family == desktop) {
        return;
    }
    font.setFamilies({desktop, family});
    QGuiApplication::setFont(font);
}

QFont listFont() {
    static const char* const kFamilies[] = {"WenQuanYi Micro Hei Mono", "Noto Sans Mono CJK SC",
                                            "Noto Sans Mono CJK TC", "Noto Sans Mono CJK JP"};
    for (const char* family : kFamilies) {
        QFont font(QString::fromLatin1(family));
        font.setPixelSize(kMainWindowPixelSize);
        font.setStyleHint(QFont::TypeWriter);
        // Qt quietly substitutes another font for a missing family, so the resolved name must
        // equal the requested one before the measurements say anything about it.
        if (QFontInfo(font).family() == font.family() && isFixedPitchWithChinese(font)) {
            return font;
        }
    }
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(kMainWindowPixelSize);
    return fixed;
}

}  // namespace tapvane::qtui
