#include "gnome_session.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "wayland/child_process.h"

namespace tapvane::gnometest {

using namespace std::chrono_literals;

namespace {

constexpr const char* kShell = "/usr/bin/gnome-shell";
constexpr const char* kMediaKeys = "/usr/libexec/gsd-media-keys";
constexpr const char* kPath = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
constexpr const char* kDisplay = "tapvane-gnome-keys";
constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kRemoteSession = "org.gnome.Mutter.RemoteDesktop.Session";

// Each piece, and each grab, may take this long on a busy machine.
constexpr auto kPatience = 60s;

// Any user may connect; services (dconf's) are started on demand from the usual places with
// the environment the bus was started with.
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

GDBusConnection* connectTo(const std::string& address, std::string* error) {
    GError* failure = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &failure);
    if (connection == nullptr) {
        *error = std::string("cannot connect to the session bus: ") + failure->message;
        g_error_free(failure);
    }
    return connection;
}

// Calls a method and gives its reply (owned), or nullptr with the error.
GVariant* call(GDBusConnection* bus, const char* service, const std::string& path,
               const char* interface, const char* method, GVariant* arguments,
               std::string* error) {
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, service, path.c_str(), interface, method,
                                                  arguments, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  30000, nullptr, &failure);
    if (reply == nullptr) {
        *error = std::string(method) + ": " + failure->message;
        g_error_free(failure);
    }
    return reply;
}

bool nameOwned(GDBusConnection* bus, const char* name) {
    std::string ignored;
    GVariant* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                           &ignored);
    gboolean owned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned != FALSE;
}

constexpr const char* kIbusUnit = "org.freedesktop.IBus.session.GNOME.service";

constexpr const char* kSystemdXml =
    "<node><interface name='org.freedesktop.systemd1.Manager'>"
    "<method name='GetUnit'><arg type='s' direction='in'/><arg type='o' direction='out'/>"
    "</method></interface></node>";

void answerSystemd(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                   const gchar* method, GVariant* arguments, GDBusMethodInvocation* invocation,
                   gpointer) {
    const gchar* unit = nullptr;
    if (std::strcmp(method, "GetUnit") == 0) {
        g_variant_get(arguments, "(&s)", &unit);
    }
    if (unit != nullptr && std::strcmp(unit, kIbusUnit) == 0) {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(o)", "/org/freedesktop/systemd1/unit/ibus"));
    } else {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.systemd1.NoSuchUnit", "no such unit");
    }
}

}  // namespace

// GNOME Shell 43 starts the input method daemon itself unless systemd runs it, and it does so
// with a child-setup function in JavaScript that runs between fork and exec: in a process of
// many threads that child can hang on a lock another thread held, and the shell, waiting for
// its child to exec, hangs with it (on a busy machine, one start in two). A stand-in for the
// systemd user manager on the session's bus says that systemd runs the input method, so the
// shell starts nothing. It answers on a thread of its own, the test process having no main
// loop.
bool GnomeSession::standInForSystemd(const std::string& address, std::string* error) {
    standInContext_ = g_main_context_new();
    standInLoop_ = g_main_loop_new(standInContext_, FALSE);
    std::promise<std::string> ready;
    std::future<std::string> outcome = ready.get_future();
    standIn_ = std::thread([this, address, &ready] {
        g_main_context_push_thread_default(standInContext_);
        std::string failure;
        GDBusConnection* bus = connectTo(address, &failure);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kSystemdXml, nullptr);
        if (bus != nullptr) {
            static const GDBusInterfaceVTable vtable = {answerSystemd, nullptr, nullptr, {}};
            g_dbus_connection_register_object(bus, "/org/freedesktop/systemd1",
                                              node->interfaces[0], &vtable, nullptr, nullptr,
                                              nullptr);
            GVariant* owned = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "RequestName",
                                   g_variant_new("(su)", "org.freedesktop.systemd1", 4u),
                                   &failure);
            if (owned != nullptr) {
                g_variant_unref(owned);
            }
        }
        const bool serving = failure.empty();
        ready.set_value(failure);
        if (serving) {
            g_main_loop_run(standInLoop_);
        }
        if (bus != nullptr) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(standInContext_);
    });
    *error = outcome.get();
    return error->empty();
}

bool GnomeSession::installed() {
    return access(kShell, X_OK) == 0 && access(kMediaKeys, X_OK) == 0;
}

pid_t GnomeSession::spawn(const std::string& name, const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment) {
    const std::string log = dir_ + "/" + name + ".log";
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t group = group_;
    const pid_t pid = fork();
    if (pid == 0) {
        // One process group for the whole session, what the bus starts on demand included.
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
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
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

bool GnomeSession::runToEnd(const std::string& name, const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment, std::string* error) {
    const pid_t pid = spawn(name, argv, environment);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            *error = name + ": not done in a minute\n" + logs();
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    for (auto& piece : pieces_) {
        if (piece.second == pid) {
            piece.second = -1;
        }
    }
    if (pid <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = name + ": failed (status " + std::to_string(status) + ")\n" + logs();
        return false;
    }
    return true;
}

std::unique_ptr<GnomeSession> GnomeSession::start(std::string* error) {
    std::unique_ptr<GnomeSession> session(new GnomeSession);
    session->started_ = std::chrono::steady_clock::now();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tapvane-gnome-keys-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        *error = "mkdtemp failed";
        return nullptr;
    }
    session->dir_ = pattern;
    const std::string& dir = session->dir_;
    if (!wltest::giveToNobody(dir)) {
        *error = std::string("cannot give the session's folder to nobody: ") + std::strerror(errno);
        return nullptr;
    }
    {
        std::ofstream config(dir + "/bus.conf");
        config << busConfig(dir);
    }
    chmod((dir + "/bus.conf").c_str(), 0644);
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    const std::string address = "unix:path=" + dir + "/bus";
    // The session's folder is its home and runtime folder, so nothing of a real user's
    // settings is read or changed.
    const std::vector<std::string> base = {
        std::string("PATH=") + kPath,  "HOME=" + dir,
        "XDG_RUNTIME_DIR=" + dir,      "XDG_SESSION_TYPE=wayland",
        "XDG_CURRENT_DESKTOP=GNOME",   "DBUS_SESSION_BUS_ADDRESS=" + address};
    std::vector<std::string> clients = base;
    clients.push_back(std::string("WAYLAND_DISPLAY=") + kDisplay);
    clients.push_back("GDK_BACKEND=wayland");

    const pid_t bus = session->spawn(
        "dbus-daemon", {"dbus-daemon", "--nofork", "--config-file=" + dir + "/bus.conf"}, clients);
    if (!session->waitFor(
            "the session bus", bus, [&] { return wltest::socketConnects(dir + "/bus"); },
            error)) {
        return nullptr;
    }
    session->bus_ = connectTo(address, error);
    if (session->bus_ == nullptr || !session->watchGrabs(error) ||
        !session->standInForSystemd(address, error)) {
        return nullptr;
    }

    // The keyboard does not repeat: on a busy machine a key's release may reach the shell long
    // after its press, and each repeat of a grabbed key runs its command again.
    if (!session->runToEnd("gsettings",
                           {"gsettings", "set", "org.gnome.desktop.peripherals.keyboard",
                            "repeat", "false"},
                           clients, error)) {
        return nullptr;
    }

    // Where systemd keeps seats, the shell asks logind on the system bus for the session and
    // ends when there is no system bus at all (as in a container); the session's own bus
    // stands in for it, answering that nobody is there.
    std::vector<std::string> shellEnvironment = base;
    shellEnvironment.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + address);
    const pid_t shell = session->spawn("gnome-shell",
                                       {kShell, "--headless", "--wayland", "--no-x11",
                                        "--virtual-monitor", "1280x720", "--wayland-display",
                                        kDisplay},
                                       shellEnvironment);
    GDBusConnection* b = session->bus_;
    if (!session->waitFor(
            "gnome-shell (org.gnome.Shell, org.gnome.Mutter.RemoteDesktop)", shell,
            [&] { return nameOwned(b, "org.gnome.Shell") && nameOwned(b, kRemoteDesktop); },
            error)) {
        return nullptr;
    }
    // The media-keys plugin is a GTK program: it needs the shell's Wayland socket, and waits
    // for the shell on the bus before it grabs keys.
    const pid_t mediaKeys = session->spawn("gsd-media-keys", {kMediaKeys, "--verbose"}, clients);
    if (!session->waitFor(
            "the media-keys plugin (org.gnome.SettingsDaemon.MediaKeys)", mediaKeys,
            [&] { return nameOwned(b, "org.gnome.SettingsDaemon.MediaKeys"); }, error)) {
        return nullptr;
    }
    // Until its start-up is complete the shell runs no key's action; then it tells GDM that the
    // session is up, on the system bus that this session's bus stands in for.
    if (!session->waitFor(
            "gnome-shell's start-up (RegisterSession)", shell,
            [&] {
                std::lock_guard<std::mutex> lock(session->mutex_);
                return session->shellStarted_;
            },
            error)) {
        return nullptr;
    }
    if (!session->startRemoteDesktop(error)) {
        *error += "\n" + session->logs();
        return nullptr;
    }
    // From here on this process's GSettings are the session's: dconf through its bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/.config").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "dconf", 1);
    // The process's shared connection to the bus (dconf's) ends the process when the bus goes
    // away, as it does when the session ends.
    GError* failure = nullptr;
    session->shared_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (session->shared_ == nullptr) {
        *error = std::string("cannot connect to the session bus: ") + failure->message;
        g_error_free(failure);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(session->shared_, FALSE);
    return session;
}

bool GnomeSession::startRemoteDesktop(std::string* error) {
    // The session belongs to this connection: mutter ends it when the connection goes.
    GVariant* created = call(bus_, kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop",
                             kRemoteDesktop, "CreateSession", nullptr, error);
    if (created == nullptr) {
        return false;
    }
    const gchar* path = nullptr;
    g_variant_get(created, "(&o)", &path);
    remoteSession_ = path;
    g_variant_unref(created);
    GVariant* started = call(bus_, kRemoteDesktop, remoteSession_, kRemoteSession, "Start",
                             nullptr, error);
    if (started == nullptr) {
        return false;
    }
    g_variant_unref(started);
    return true;
}

// The shell's side of the grabs is seen on the bus: the media-keys plugin asks it to grab
// (GrabAccelerators, answered with an action for each accelerator, 0 for one not given) and to
// let go (UngrabAccelerators). A monitor connection sees both calls and their answers.
bool GnomeSession::watchGrabs(std::string* error) {
    monitor_ = connectTo("unix:path=" + dir_ + "/bus", error);
    if (monitor_ == nullptr) {
        return false;
    }
    g_dbus_connection_add_filter(monitor_, &GnomeSession::onMonitored, this, nullptr);
    const gchar* rules[] = {
        "type='method_call',interface='org.gnome.Shell',member='GrabAccelerators'",
        "type='method_call',interface='org.gnome.Shell',member='GrabAccelerator'",
        "type='method_call',interface='org.gnome.Shell',member='UngrabAccelerators'",
        "type='method_call',interface='org.gnome.Shell',member='UngrabAccelerator'",
        "type='method_call',interface='org.gnome.DisplayManager.Manager',"
        "member='RegisterSession'",
        "type='method_return'",
        nullptr};
    GVariant* reply =
        call(monitor_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
             g_variant_new("(^asu)", rules, 0u), error);
    if (reply == nullptr) {
        return false;
    }
    g_variant_unref(reply);
    return true;
}

GDBusMessage* GnomeSession::onMonitored(GDBusConnection*, GDBusMessage* message,
                                        gboolean incoming, gpointer self) {
    if (!incoming) {
        return message;
    }
    auto* session = static_cast<GnomeSession*>(self);
    GVariant* body = g_dbus_message_get_body(message);
    const GDBusMessageType type = g_dbus_message_get_message_type(message);
    std::lock_guard<std::mutex> lock(session->mutex_);
    if (type == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        const char* member = g_dbus_message_get_member(message);
        const char* sender = g_dbus_message_get_sender(message);
        if (member != nullptr && std::strcmp(member, "RegisterSession") == 0) {
            session->shellStarted_ = true;
            session->answered_.notify_all();
        } else if (member != nullptr && sender != nullptr) {
            Pending pending;
            pending.caller = sender;
            pending.serial = g_dbus_message_get_serial(message);
            pending.grab = std::strncmp(member, "Grab", 4) == 0;
            if (std::strcmp(member, "GrabAccelerators") == 0 && body != nullptr) {
                GVariantIter* items = nullptr;
                const gchar* accelerator = nullptr;
                guint32 mode = 0;
                guint32 flags = 0;
                g_variant_get(body, "(a(suu))", &items);
                while (g_variant_iter_next(items, "(&suu)", &accelerator, &mode, &flags)) {
                    pending.accelerators.emplace_back(accelerator);
                }
                g_variant_iter_free(items);
            } else if (std::strcmp(member, "GrabAccelerator") == 0 && body != nullptr) {
                const gchar* accelerator = nullptr;
                guint32 mode = 0;
                guint32 flags = 0;
                g_variant_get(body, "(&suu)", &accelerator, &mode, &flags);
                pending.accelerators.emplace_back(accelerator);
            }
            session->pending_.push_back(std::move(pending));
        }
        // Calls seen are other programs' and never answered here: the bus ends a monitor that
        // sends anything, so they go no further than this filter.
        g_object_unref(message);
        return nullptr;
    }
    if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        return message;
    }
    const char* destination = g_dbus_message_get_destination(message);
    const guint32 serial = g_dbus_message_get_reply_serial(message);
    const auto it = std::find_if(session->pending_.begin(), session->pending_.end(),
                                 [&](const Pending& p) {
                                     return p.serial == serial && destination != nullptr &&
                                            p.caller == destination;
                                 });
    if (it == session->pending_.end()) {
        return message;
    }
    std::string answer = it->grab ? "grab" : "release";
    if (it->grab && body != nullptr) {
        // The actions, one for each accelerator asked for; 0 where the shell refused it.
        std::vector<guint32> actions;
        if (g_variant_is_of_type(body, G_VARIANT_TYPE("(au)"))) {
            GVariantIter* items = nullptr;
            guint32 action = 0;
            g_variant_get(body, "(au)", &items);
            while (g_variant_iter_next(items, "u", &action)) {
                actions.push_back(action);
            }
            g_variant_iter_free(items);
        } else if (g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"))) {
            guint32 action = 0;
            g_variant_get(body, "(u)", &action);
            actions.push_back(action);
        }
        for (std::size_t i = 0; i < it->accelerators.size() && i < actions.size(); ++i) {
            if (actions[i] != 0) {
                answer += " " + it->accelerators[i];
            }
        }
    }
    session->pending_.erase(it);
    session->answers_.push_back(answer);
    session->answered_.notify_all();
    return message;
}

std::size_t GnomeSession::grabMark() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_.size();
}

bool GnomeSession::waitForAnswer(std::size_t mark,
                                 const std::function<bool(const std::string&)>& wanted) {
    std::unique_lock<std::mutex> lock(mutex_);
    return answered_.wait_for(lock, kPatience, [&] {
        return std::any_of(answers_.begin() + static_cast<std::ptrdiff_t>(mark), answers_.end(),
                           wanted);
    });
}

bool GnomeSession::waitForGrab(std::size_t mark, const std::string& accelerator) {
    return waitForAnswer(mark, [&](const std::string& answer) {
        return answer.rfind("grab", 0) == 0 &&
               (answer + " ").find(" " + accelerator + " ") != std::string::npos;
    });
}

bool GnomeSession::waitForRelease(std::size_t mark) {
    return waitForAnswer(mark, [](const std::string& answer) { return answer == "release"; });
}

std::chrono::system_clock::time_point GnomeSession::tap(const std::vector<unsigned>& modifiers,
                                                        unsigned key, std::string* error) {
    const auto notify = [&](unsigned code, bool down) {
        GVariant* reply = call(bus_, kRemoteDesktop, remoteSession_, kRemoteSession,
                               "NotifyKeyboardKeycode",
                               g_variant_new("(ub)", code, down ? TRUE : FALSE), error);
        if (reply != nullptr) {
            g_variant_unref(reply);
        }
    };
    for (const unsigned m : modifiers) {
        notify(m, true);
    }
    const auto pressed = std::chrono::system_clock::now();
    notify(key, true);
    notify(key, false);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) {
        notify(*m, false);
    }
    return pressed;
}

std::string GnomeSession::logs() const {
    std::string text;
    for (const auto& piece : pieces_) {
        text += "---- " + piece.first + "\n" + wltest::readFile(dir_ + "/" + piece.first + ".log");
    }
    return text;
}

void GnomeSession::stopAll() {
    if (standIn_.joinable()) {
        g_main_loop_quit(standInLoop_);
        standIn_.join();
    }
    if (standInLoop_ != nullptr) {
        g_main_loop_unref(standInLoop_);
        g_main_context_unref(standInContext_);
        standInLoop_ = nullptr;
    }
    if (shared_ != nullptr) {
        g_object_unref(shared_);
        shared_ = nullptr;
    }
    if (monitor_ != nullptr) {
        g_dbus_connection_close_sync(monitor_, nullptr, nullptr);
        g_object_unref(monitor_);
        monitor_ = nullptr;
    }
    if (bus_ != nullptr) {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        bus_ = nullptr;
    }
    for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) {
        wltest::stopProcess(it->second);
    }
    if (group_ <= 0) {
        return;
    }
    // Then whatever the bus and the shell started on demand.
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

}  // namespace tapvane::gnometest
