// The GNOME executable's desktop: its shared main and session start are desktop_main.cpp's.

#include "gnome_environment.h"

namespace tapvane::portaltest {

const Desktop kDesktop = {
    "GNOME",
    "tapvane-gnome-bin",
    [] {
        return std::string(GnomeSession::installed()
                               ? ""
                               : "mutter, xdg-desktop-portal or xdg-desktop-portal-gnome is not "
                                 "installed: the GNOME session cannot run");
    },
    [](std::string* error) -> std::unique_ptr<DesktopSession> {
        return GnomeSession::start(error);
    },
};

}  // namespace tapvane::portaltest
