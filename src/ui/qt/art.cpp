/*
 * Loads the front end's pictures from Qt resources, building a new object on each call.
 */
#include "ui/qt/art.h"

namespace tapvane::qtui::art {

QIcon icon() {
    QIcon icon;
    // With several sizes QIcon can pick a close match instead of scaling one drawing.
    icon.addFile(QStringLiteral(":/art/icon16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/art/icon32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/art/icon64.png"), QSize(64, 64));
    return icon;
}

// A QPixmap needs the QGuiApplication to exist first.
QPixmap banner() {
    return QPixmap(QStringLiteral(":/art/banner.png"));
}

QPixmap arrowUp() {
    return QPixmap(QStringLiteral(":/art/arrow_up.png"));
}

QPixmap arrowDown() {
    return QPixmap(QStringLiteral(":/art/arrow_down.png"));
}

}  // namespace tapvane::qtui::art
