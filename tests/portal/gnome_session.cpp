/*
 * Brings up a private headless GNOME desktop as a chain of child processes that share one runtime
 * folder and one session bus. The order is the dependency order: bus, compositor, PipeWire, portal
 * backend, portal. Most steps wait until the new process can be reached, because the next one
 * connects to it. When a required step fails, start() returns nullptr with the reason in *error,
 * and the unique_ptr destroys the partly built session on the way out.
 */
#include "gnome_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "wayland/child_process.h"

namespace tapvane::portaltest {

using wltest::socketConnects;

namespace {

constexpr const char* kGnomePortal = "/usr/libexec/xdg-desktop-portal-gnome";
constexpr const char* kPortal = "/usr/libexec/xdg-desktop-portal";
constexpr const char* kPortalsDir = "/usr/share/xdg-desktop-portal/portals";

// Covers both directories in which installed() accepts mutter.
constexpr const char* kPath = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

bool executable(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool GnomeSession::installed() {
    return (executable("/usr/bin/mutter") || executable("/usr/local/bin/mutter")) &&
           executable(kGnomePortal) && executable(kPortal);
}

std::unique_ptr<GnomeSession> GnomeSession::start(std::string* error) {
    std::unique_ptr<GnomeSession> session(new GnomeSession);
    if (!session->makeRuntimeDir("tapvane-gnome-XXXXXX", error)) {
        return nullptr;
    }
    const std::string& dir = session->runtimeDir();
    const std::string& display = session->display();

    // The children's environment is spelled out here, with HOME and XDG_RUNTIME_DIR both set to
    // the session's own folder.
    const std::vector<std::string> base = {
        std::string("PATH=") + kPath, "HOME=" + dir, "LANG=C.UTF-8",
        "XDG_RUNTIME_DIR=" + dir,     "XDG_CURRENT_DESKTOP=GNOME",
        "XDG_SESSION_TYPE=wayland",   "DBUS_SESSION_BUS_ADDRESS=" + session->busAddress()};
    std::vector<std::string> clients = base;
    clients.push_back("WAYLAND_DISPLAY=" + display);

    if (!session->startBus(clients, error)) {
        return nullptr;
    }
    const std::string address = session->busAddress();
    const pid_t mutter = session->spawn(
        "mutter",
        {"mutter", "--headless", "--virtual-monitor",
         std::to_string(kGnomeWidth) + "x" + std::to_string(kGnomeHeight), "--wayland",
         "--no-x11", "--wayland-display", display},
        clients);
    // The socket alone is not enough: the portal backend started below works through these two
    // mutter services, so all three conditions must hold in the same check.
    if (!session->waitFor(
            "mutter's Wayland socket and remote desktop service", mutter,
            [&] {
                return socketConnects(dir + "/" + display) &&
                       nameOwned(address, "org.gnome.Mutter.RemoteDesktop") &&
                       nameOwned(address, "org.gnome.Mutter.ScreenCast");
            },
            error)) {
        return nullptr;
    }
    if (!session->startPipeWire(clients, error)) {
        return nullptr;
    }
    // The session manager that links mutter's streams; nothing of it to wait for here: a stream
    // it did not link shows as a Start without streams.
    session->spawn("wireplumber", {"wireplumber"}, clients);
    // The backend comes before the portal, so its bus name is already owned when the portal looks
    // for an implementation.
    if (!session->startBusName("xdg-desktop-portal-gnome", {kGnomePortal}, clients,
                               "the GNOME portal (org.freedesktop.impl.portal.desktop.gnome)",
                               "org.freedesktop.impl.portal.desktop.gnome", error)) {
        return nullptr;
    }
    // The backends a GNOME 43 system has, and no other: xdg-desktop-portal 1.16 takes an
    // interface the desktop's own backend lacks from any backend installed (GlobalShortcuts
    // from the KDE one, where it is installed too, which cannot work without KWin).
    const std::string portals = dir + "/portals";
    mkdir(portals.c_str(), 0755);
    for (const char* backend : {"gnome.portal", "gtk.portal"}) {
        // With an error_code, copy_file does not throw: a backend file that is not installed is
        // left out, and the portal starts with the other.
        std::error_code failed;
        std::filesystem::copy_file(std::string(kPortalsDir) + "/" + backend,
                                   portals + "/" + backend, failed);
    }
    // The variable goes into a copy, so the portal alone is pointed at the reduced folder.
    std::vector<std::string> portalEnvironment = clients;
    portalEnvironment.push_back("XDG_DESKTOP_PORTAL_DIR=" + portals);
    if (!session->startBusName("xdg-desktop-portal", {kPortal}, portalEnvironment,
                               "the portal (org.freedesktop.portal.Desktop)",
                               "org.freedesktop.portal.Desktop", error)) {
        return nullptr;
    }
    return session;
}

}  // namespace tapvane::portaltest
