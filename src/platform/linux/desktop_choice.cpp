#include "platform/linux/desktop_choice.h"

#include <cstdlib>
#include <string>

#include "platform/x11/x11_desktop.h"
#ifdef TAPVANE_HAVE_SWAY_DESKTOP
#include "platform/linux/sway_desktop.h"
#endif
#ifdef TAPVANE_HAVE_PORTAL_DESKTOP
#include "platform/linux/portal_desktop.h"
#endif
#ifdef TAPVANE_HAVE_GNOME_DESKTOP
#include "platform/linux/gnome_desktop.h"
#endif

namespace tapvane::platform::linux_desktop {

namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// A backend the program can run on, and whether the session offers what it needs.
struct Candidate {
    bool (*offered)();
    std::unique_ptr<Desktop> (*open)(std::string* whyNot);
};

// In order of preference: the first offered one that opens is the session's desktop.
const Candidate kCandidates[] = {
// The Wayland backends first: an X display in a Wayland session is XWayland, which
// reaches X11 programs only.
#ifdef TAPVANE_HAVE_SWAY_DESKTOP
    {swayOffered, openSwayDesktop},
#endif
#ifdef TAPVANE_HAVE_PORTAL_DESKTOP
    // The other Wayland desktops, where their portals offer hotkeys and remote input.
    {portalOffered, openPortalDesktop},
#endif
#ifdef TAPVANE_HAVE_GNOME_DESKTOP
    // GNOME before 48 without XWayland: remote input, the hotkeys as GNOME custom shortcuts.
    {gnomeOffered, openGnomeDesktop},
#endif
    {[] { return isSet("DISPLAY"); }, x11::openDesktop},
};

constexpr const char* kNeedsSession = "Tapvanix 需要在图形会话中运行，才能使用全局热键和鼠标点击。";
constexpr const char* kWaylandOnly =
    "Tapvanix 在这个 Wayland 桌面上无法使用全局热键和鼠标点击：目前支持 X11 图形会话、"
    "sway，以及桌面门户提供全局快捷键和远程桌面的桌面（如 KDE Plasma）；其他 Wayland 桌面需要 "
    "XWayland。";

}  // namespace

std::unique_ptr<Desktop> openDesktop(std::string* whyNot) {
    std::string reasons;
    for (const Candidate& candidate : kCandidates) {
        if (!candidate.offered()) {
            continue;
        }
        std::string reason;
        if (std::unique_ptr<Desktop> desktop = candidate.open(&reason)) {
            return desktop;
        }
        // No reason: the session was not the candidate's after all.
        if (!reason.empty()) {
            reasons += (reasons.empty() ? "" : "\n") + reason;
        }
    }
    if (whyNot != nullptr) {
        if (!reasons.empty()) {
            *whyNot = std::string(kNeedsSession) + "\n\n" + reasons;
        } else if (isSet("WAYLAND_DISPLAY")) {
            *whyNot = std::string(kWaylandOnly) +
                      "\n\nDISPLAY is not set: this is a Wayland session without XWayland, and "
                      "SWAYSOCK is not set: the compositor is not sway, and no desktop portal "
                      "offers global shortcuts and remote input";
        } else {
            *whyNot = std::string(kNeedsSession) +
                      "\n\nneither DISPLAY nor WAYLAND_DISPLAY is set: there is no graphical "
                      "session";
        }
    }
    return nullptr;
}

}  // namespace tapvane::platform::linux_desktop
