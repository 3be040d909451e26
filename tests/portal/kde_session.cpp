/*
 * Builds the environments and starts the session's processes in the order they depend on each
 * other, waiting for each one before the next connects to it. Two environments are in play: KWin
 * gets the plain one, while the bus, PipeWire and the portals get it with KWin's socket name
 * added. The first step to fail leaves its reason in error and start returns null, and the
 * half-started session goes with its unique_ptr.
 */
#include "kde_session.h"

#include <unistd.h>

#include "wayland/child_process.h"

namespace tapvane::portaltest {

using wltest::socketConnects;

namespace {

// Where Debian installs the KDE portal: not on the PATH.
constexpr const char* kKdePortal = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde";
constexpr const char* kPortal = "/usr/libexec/xdg-desktop-portal";

constexpr const char* kPath = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

}  // namespace

bool KdeSession::kwinInstalled() {
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        if (access((std::string(dir) + "/kwin_wayland").c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<KdeSession> KdeSession::start(std::string* error) {
    // The constructor is private, which rules out make_unique here.
    std::unique_ptr<KdeSession> session(new KdeSession);
    if (!session->makeRuntimeDir("tapvane-kde-XXXXXX", error)) {
        return nullptr;
    }
    const std::string& dir = session->runtimeDir();
    const std::string& display = session->display();

    const std::vector<std::string> base = {
        std::string("PATH=") + kPath, "HOME=" + dir,
        "XDG_RUNTIME_DIR=" + dir,     "XDG_CURRENT_DESKTOP=KDE",
        "XDG_SESSION_TYPE=wayland",   "DBUS_SESSION_BUS_ADDRESS=" + session->busAddress()};
    // KWin creates this socket and learns its name from --socket, so the name goes to its clients
    // alone.
    std::vector<std::string> clients = base;
    clients.push_back("WAYLAND_DISPLAY=" + display);
    clients.push_back("QT_QPA_PLATFORM=wayland");

    // The bus gets the clients' environment: the services it starts are clients of KWin.
    if (!session->startBus(clients, error)) {
        return nullptr;
    }
    const pid_t kwin = session->spawn(
        "kwin",
        {"kwin_wayland", "--virtual", "--width", std::to_string(kOutputWidth), "--height",
         std::to_string(kOutputHeight), "--no-lockscreen", "--socket", display},
        base);
    if (!session->waitFor(
            "KWin's Wayland socket", kwin, [&] { return socketConnects(dir + "/" + display); },
            error)) {
        // The kernel refuses to execute a file whose capabilities it cannot grant with EPERM,
        // whose text is searched for here.
        if (error->find("Operation not permitted") != std::string::npos) {
            *error +=
                "kwin_wayland carries a file capability (cap_sys_resource) that this machine "
                "does not grant: remove it with setcap -r (scripts/setup.sh does in its test "
                "mode)\n";
        }
        return nullptr;
    }
    // The || stops at the first failure. The backend has its bus name before the portal in front
    // of it starts.
    if (!session->startPipeWire(clients, error) ||
        !session->startBusName("xdg-desktop-portal-kde", {kKdePortal}, clients,
                               "the KDE portal (org.freedesktop.impl.portal.desktop.kde)",
                               "org.freedesktop.impl.portal.desktop.kde", error) ||
        !session->startBusName("xdg-desktop-portal", {kPortal}, clients,
                               "the portal (org.freedesktop.portal.Desktop)",
                               "org.freedesktop.portal.Desktop", error)) {
        return nullptr;
    }
    return session;
}

}  // namespace tapvane::portaltest
