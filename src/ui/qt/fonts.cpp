#include "ui/qt/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>

namespace tapvane::qtui {

bool isTwoColumnCjk(const QFont& font) {
    const QFontMetricsF m(font);
    const qreal narrow = m.horizontalAdvance(QLatin1Char('a'));
    return narrow > 0 && m.horizontalAdvance(QLatin1Char('W')) == narrow &&
           m.horizontalAdvance(QLatin1Char(' ')) == narrow &&
           m.horizontalAdvance(QString::fromUtf8("击")) == 2 * narrow &&
           m.horizontalAdvance(QString::fromUtf8("：")) == 2 * narrow;
}

void preferNotoForChinese() {
    const QString noto = QStringLiteral("Noto Sans Mono CJK SC");
    if (!QFontDatabase::hasFamily(noto)) {
        return;
    }
    QFont font = QGuiApplication::font();
    // The family the desktop's font resolves to: the default is often an alias such as "Sans
    // Serif", which a family list would pass over.
    font.setFamilies({QFontInfo(font).family(), noto});
    QGuiApplication::setFont(font);
}

QFont listFont() {
    // Noto's monospaced CJK fonts (Debian: fonts-noto-cjk) are 2:1 at every even pixel size;
    // the Latin half of WenQuanYi Micro Hei Mono is wider than half its Chinese, so it is not
    // taken.
    static const char* const kFamilies[] = {"Noto Sans Mono CJK SC", "Noto Sans Mono CJK TC",
                                            "Noto Sans Mono CJK JP"};
    for (const char* family : kFamilies) {
        QFont font(QString::fromLatin1(family));
        font.setPixelSize(kMainWindowPixelSize);
        font.setStyleHint(QFont::TypeWriter);
        if (QFontInfo(font).family() == font.family() && isTwoColumnCjk(font)) {
            return font;
        }
    }
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(kMainWindowPixelSize);
    return fixed;
}

}  // namespace tapvane::qtui
