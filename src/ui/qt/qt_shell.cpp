#include "ui/qt/qt_shell.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "model/web_address.h"
#include "platform/xdg_shortcuts.h"
#include "ui/qt/qt_text.h"

namespace tapvane::qtui {

// The core checks every address before it asks; the shell looks again with the same rule, and
// then Qt must read it as a valid http or https URL with a host.
bool QtShell::openUrl(const std::string& url) {
    if (!isWebAddress(url)) {
        return false;
    }
    const QUrl address(qs(url), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return false;
    }
    return QDesktopServices::openUrl(address);
}

platform::ShortcutResult QtShell::createShortcut(platform::ShortcutPlace place,
                                                 const std::string& name,
                                                 const std::string& target) {
    const platform::XdgPlaces places = platform::XdgPlaces::fromEnvironment();
    const std::string folder =
        place == platform::ShortcutPlace::Desktop ? places.desktopDir() : places.autostartDir();
    return platform::writeDesktopEntry(folder, name, target, iconPath_);
}

bool QtShell::setClipboardText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        return false;
    }
    clipboard->setText(qs(text));
    return true;
}

}  // namespace tapvane::qtui
