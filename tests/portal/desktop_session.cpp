#include "desktop_session.h"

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

// Each piece may take this long to come up on a busy machine.
constexpr auto kStartPatience = 60s;

// The bus: any user may connect (the tests may still be root when they look, the session runs
// as nobody); nothing is kept from anyone. Services are started on demand from the usual places
// (the permission store, the document portal, the accessibility bus), with the environment the
// bus was started with.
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

}  // namespace

bool DesktopSession::nameOwned(const std::string& address, const char* name) {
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

bool DesktopSession::makeRuntimeDir(const std::string& pattern, std::string* error) {
    std::string path = (std::filesystem::temp_directory_path() / pattern).string();
    if (mkdtemp(path.data()) == nullptr) {
        *error = "mkdtemp failed";
        return false;
    }
    dir_ = path;
    // The runtime folder must be the user's own and 0700 (mkdtemp made it so); it is the
    // session's home as well, so nothing of a real user's configuration (dconf, the portal's
    // permission store) is read or changed.
    if (!giveToNobody(dir_)) {
        *error = std::string("cannot give the runtime folder to nobody: ") + std::strerror(errno);
        return false;
    }
    {
        std::ofstream config(dir_ + "/bus.conf");
        config << busConfig(dir_);
    }
    chmod((dir_ + "/bus.conf").c_str(), 0644);
    // Services the bus starts on demand end up orphaned when the bus ends: as their
    // subreaper, this process can reap them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    return true;
}

bool DesktopSession::startBus(const std::vector<std::string>& environment, std::string* error) {
    const pid_t bus = spawn(
        "dbus-daemon", {"dbus-daemon", "--nofork", "--config-file=" + dir_ + "/bus.conf"},
        environment);
    return waitFor(
        "the session bus", bus, [&] { return socketConnects(dir_ + "/bus"); }, error);
}

bool DesktopSession::startPipeWire(const std::vector<std::string>& environment,
                                   std::string* error) {
    const pid_t pipewire = spawn("pipewire", {"pipewire"}, environment);
    return waitFor(
        "PipeWire's socket", pipewire, [&] { return socketConnects(dir_ + "/pipewire-0"); },
        error);
}

bool DesktopSession::startBusName(const std::string& name, const std::vector<std::string>& argv,
                                  const std::vector<std::string>& environment,
                                  const std::string& what, const char* busName,
                                  std::string* error) {
    const pid_t pid = spawn(name, argv, environment);
    const std::string address = busAddress();
    return waitFor(what, pid, [&] { return nameOwned(address, busName); }, error);
}

pid_t DesktopSession::spawn(const std::string& name, const std::vector<std::string>& argv,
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
        // After the change of user, which clears it.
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

bool DesktopSession::waitFor(const std::string& what, pid_t pid,
                             const std::function<bool()>& ready, std::string* error) {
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

std::string DesktopSession::logs() const {
    std::string text;
    for (const auto& piece : pieces_) {
        text += "---- " + piece.first + "\n" + readFile(dir_ + "/" + piece.first + ".log");
    }
    return text;
}

void DesktopSession::stopAll() {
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

DesktopSession::~DesktopSession() {
    stopAll();
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

}  // namespace tapvane::portaltest
