#include "gnome_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "wayland/child_process.h"

namespace tapvane::portaltest {

using namespace std::chrono_literals;
using wltest::giveToNobody;
using wltest::readFile;
using wltest::socketConnects;

namespace {

constexpr const char* kGnomePortal = "/usr/libexec/xdg-desktop-portal-gnome";
constexpr const char* kPortal = "/usr/libexec/xdg-desktop-portal";
constexpr const char* kPortalsDir = "/usr/share/xdg-desktop-portal/portals";

// Each piece may take this long to come up on a busy machine.
constexpr auto kStartPatience = 60s;

constexpr const char* kPath = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

bool nameOwned(const std::string& address, const char* name) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) {
        return false;
    }
    bool owned = false;
    if (sd_bus_set_address(bus, address.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 &&
        sd_bus_start(bus) >= 0) {
        sd_bus_message* reply = nullptr;
        int has = 0;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                               name) >= 0 &&
            sd_bus_message_read(reply, "b", &has) >= 0) {
            owned = has != 0;
        }
        sd_bus_message_unref(reply);
    }
    sd_bus_flush_close_unref(bus);
    return owned;
}

// Any user may connect (the test process may still be root when it looks); services start on
// demand from the usual places: the permission store, the accessibility bus.
std::string busConfig(const std::string& dir) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path=" +
           dir +
           "/bus</listen><auth>EXTERNAL</auth><standard_session_servicedirs/>"
           "<policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
           "</busconfig>\n";
}

bool executable(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool GnomeSession::installed() {
    return (executable("/usr/bin/mutter") || executable("/usr/local/bin/mutter")) &&
           executable(kGnomePortal) && executable(kPortal);
}

pid_t GnomeSession::spawn(const std::string& name, const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment) {
    const std::string log = dir_ + "/" + name + ".log";
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (logFd >= 0) {
        giveToNobody(log);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t group = group_;
    const pid_t pid = fork();
    if (pid == 0) {
        // One process group for the whole session, the services the bus starts on demand
        // included, so that ending it leaves nothing behind.
        setpgid(0, group);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(logFd >= 0 ? logFd : devnull, 1);
        dup2(logFd >= 0 ? logFd : devnull, 2);
        if (!wltest::becomeNobody()) {
            _exit(126);
        }
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(1);
        }
        clearenv();
        for (const std::string& e : environment) {
            putenv(const_cast<char*>(e.c_str()));
        }
        execvp(args[0], args.data());
        dprintf(2, "cannot run %s: %s\n", args[0], std::strerror(errno));
        _exit(127);
    }
    if (logFd >= 0) {
        close(logFd);
    }
    if (pid > 0) {
        setpgid(pid, group);
        if (group_ == 0) {
            group_ = pid;
        }
        pieces_.emplace_back(name, pid);
    }
    return pid;
}

bool GnomeSession::waitFor(const std::string& what, pid_t pid, const std::function<bool()>& ready,
                           std::string* error) {
    const auto deadline = std::chrono::steady_clock::now() + kStartPatience;
    while (!ready()) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            for (auto& piece : pieces_) {
                if (piece.second == pid) {
                    piece.second = -1;
                }
            }
            *error = what + ": the process ended at start (status " + std::to_string(status) +
                     ")\n" + logs();
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            *error = what + ": not ready in a minute\n" + logs();
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    timings_.emplace_back(what, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - started_));
    return true;
}

std::unique_ptr<GnomeSession> GnomeSession::start(std::string* error) {
    std::unique_ptr<GnomeSession> session(new GnomeSession);
    session->started_ = std::chrono::steady_clock::now();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tapvane-gnome-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        *error = "mkdtemp failed";
        return nullptr;
    }
    session->dir_ = pattern;
    const std::string& dir = session->dir_;
    // The runtime folder, the user's own and 0700, is the session's home too: no real user's
    // configuration (dconf, the portal's permission store) is read or changed.
    if (!giveToNobody(dir)) {
        *error = std::string("cannot give the runtime folder to nobody: ") + std::strerror(errno);
        return nullptr;
    }
    {
        std::ofstream config(dir + "/bus.conf");
        config << busConfig(dir);
    }
    chmod((dir + "/bus.conf").c_str(), 0644);
    // Services the bus starts on demand end up orphaned when the bus ends: as their
    // subreaper, this process can reap them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    const std::vector<std::string> base = {
        std::string("PATH=") + kPath, "HOME=" + dir, "LANG=C.UTF-8",
        "XDG_RUNTIME_DIR=" + dir,     "XDG_CURRENT_DESKTOP=GNOME",
        "XDG_SESSION_TYPE=wayland",   "DBUS_SESSION_BUS_ADDRESS=" + session->busAddress()};
    std::vector<std::string> clients = base;
    clients.push_back("WAYLAND_DISPLAY=" + session->display_);

    const pid_t bus = session->spawn(
        "dbus-daemon", {"dbus-daemon", "--nofork", "--config-file=" + dir + "/bus.conf"}, clients);
    if (!session->waitFor(
            "the session bus", bus, [&] { return socketConnects(dir + "/bus"); }, error)) {
        return nullptr;
    }
    const std::string address = session->busAddress();
    const pid_t mutter = session->spawn(
        "mutter",
        {"mutter", "--headless", "--virtual-monitor",
         std::to_string(kGnomeWidth) + "x" + std::to_string(kGnomeHeight), "--wayland",
         "--no-x11", "--wayland-display", session->display_},
        clients);
    if (!session->waitFor(
            "mutter's Wayland socket and remote desktop service", mutter,
            [&] {
                return socketConnects(dir + "/" + session->display_) &&
                       nameOwned(address, "org.gnome.Mutter.RemoteDesktop") &&
                       nameOwned(address, "org.gnome.Mutter.ScreenCast");
            },
            error)) {
        return nullptr;
    }
    const pid_t pipewire = session->spawn("pipewire", {"pipewire"}, clients);
    if (!session->waitFor(
            "PipeWire's socket", pipewire, [&] { return socketConnects(dir + "/pipewire-0"); },
            error)) {
        return nullptr;
    }
    // The session manager that links mutter's streams; nothing of it to wait for here: a stream
    // it did not link shows as a Start without streams.
    session->spawn("wireplumber", {"wireplumber"}, clients);
    const pid_t gnomePortal = session->spawn("xdg-desktop-portal-gnome", {kGnomePortal}, clients);
    if (!session->waitFor(
            "the GNOME portal (org.freedesktop.impl.portal.desktop.gnome)", gnomePortal,
            [&] { return nameOwned(address, "org.freedesktop.impl.portal.desktop.gnome"); },
            error)) {
        return nullptr;
    }
    // The backends a GNOME 43 system has, and no other: xdg-desktop-portal 1.16 takes an
    // interface the desktop's own backend lacks from any backend installed (GlobalShortcuts
    // from the KDE one, where it is installed too, which cannot work without KWin).
    const std::string portals = dir + "/portals";
    mkdir(portals.c_str(), 0755);
    for (const char* backend : {"gnome.portal", "gtk.portal"}) {
        std::error_code failed;
        std::filesystem::copy_file(std::string(kPortalsDir) + "/" + backend,
                                   portals + "/" + backend, failed);
    }
    std::vector<std::string> portalEnvironment = clients;
    portalEnvironment.push_back("XDG_DESKTOP_PORTAL_DIR=" + portals);
    const pid_t portal = session->spawn("xdg-desktop-portal", {kPortal}, portalEnvironment);
    if (!session->waitFor(
            "the portal (org.freedesktop.portal.Desktop)", portal,
            [&] { return nameOwned(address, "org.freedesktop.portal.Desktop"); }, error)) {
        return nullptr;
    }
    return session;
}

std::string GnomeSession::logs() const {
    std::string text;
    for (const auto& piece : pieces_) {
        text += "---- " + piece.first + "\n" + readFile(dir_ + "/" + piece.first + ".log");
    }
    return text;
}

void GnomeSession::stopAll() {
    // The portals first, the bus last, so nothing is left without what it talks to.
    for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) {
        wltest::stopProcess(it->second);
    }
    if (group_ <= 0) {
        return;
    }
    // Then whatever the bus started on demand (the permission store, the accessibility bus).
    kill(-group_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        const pid_t reaped = waitpid(-group_, nullptr, WNOHANG);
        if (reaped < 0 && errno == ECHILD) {
            break;
        }
        if (reaped == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(-group_, SIGKILL);
            }
            std::this_thread::sleep_for(5ms);
        }
    }
}

GnomeSession::~GnomeSession() {
    stopAll();
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

}  // namespace tapvane::portaltest
