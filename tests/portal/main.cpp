// The KDE executables' desktop: their shared main and session start are desktop_main.cpp's.

#include "kde_environment.h"

namespace tapvane::portaltest {

const Desktop kDesktop = {
    "KDE",
    "tapvane-kde-bin",
    [] {
        return std::string(KdeSession::kwinInstalled()
                               ? ""
                               : "kwin_wayland is not installed: the KDE Plasma session cannot "
                                 "run");
    },
    [](std::string* error) -> std::unique_ptr<DesktopSession> { return KdeSession::start(error); },
};

}  // namespace tapvane::portaltest
