/*
 * Starts a headless sway in a temporary runtime folder and runs programs inside it. start() fills
 * the session step by step: folder, configuration, child process, then the socket names found by
 * polling the folder. A return on failure drops the half-filled session, whose destructor ends
 * what was started and removes the folder. spawn() hands the folder and socket names to later
 * programs through their environment, and waitFor() reaps them.
 */
#include "sway/sway_fixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tapvane::waylandtest {

namespace {

// The unprivileged user sway runs as when the tests run as root.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Tells whether something listens on the socket: the file alone proves nothing, as it can exist
// before connections are taken.
bool accepts(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminating NUL must fit too, so a path as long as sun_path itself is already refused.
    if (path.size() >= sizeof(addr.sun_path)) {
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the child's process image and looks the program up in PATH. When that fails, _exit ends
// the child without running the exit handlers or flushing the stream buffers copied from the test
// process.
[[noreturn]] void execArgs(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

}  // namespace

std::unique_ptr<SwaySession> SwaySession::start(std::string* error) {
    std::unique_ptr<SwaySession> s(new SwaySession());
    char dir[] = "/tmp/tapvane-sway-XXXXXX";
    if (!::mkdtemp(dir)) {
        *error = std::string("mkdtemp: ") + std::strerror(errno);
        return nullptr;
    }
    s->runtimeDir_ = dir;
    const bool root = ::geteuid() == 0;
    // sway will run as this other user, who could not create its sockets in a folder owned by root
    // with mode 0700.
    if (root && ::chown(dir, kNobody, kNogroup) != 0) {
        *error = std::string("chown: ") + std::strerror(errno);
        return nullptr;
    }
    ::chmod(dir, 0700);
    // The configuration and the log live beside the runtime folder's sockets: sway reads the
    // one as `nobody`, the test reads the other.
    const std::string config = s->runtimeDir_ + "/config";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // sway is forked.
    std::ofstream(config) << "xwayland disable\n";
    ::chmod(config.c_str(), 0644);
    s->logPath_ = s->runtimeDir_ + "/sway.log";

    // Taken before the fork, so that the child can tell whether it has been given a new parent
    // since.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        return nullptr;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        // Opened before setpriv changes the user, so sway needs no right to the log file itself.
        // The copies on 1 and 2 stay open across exec, while this descriptor closes.
        const int log = ::open(s->logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::setenv("WLR_BACKENDS", "headless", 1);
        ::setenv("WLR_RENDERER", "pixman", 1);
        ::setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
        ::setenv("XDG_RUNTIME_DIR", s->runtimeDir_.c_str(), 1);
        // Left in place, these would point sway at the display or the compositor the tests were
        // started from.
        for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK", "I3SOCK", "WAYLAND_SOCKET"}) {
            ::unsetenv(name);
        }
        if (::getppid() != parent) {
            ::_exit(1);
        }
        if (root) {
            ::setenv("HOME", s->runtimeDir_.c_str(), 1);
            execArgs({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                      "--pdeathsig=KILL", "sway", "-c", config});
        }
        execArgs({"sway", "-c", config});
    }
    s->pid_ = pid;

    // Sway names its IPC socket after its uid and pid; the first Wayland display it opens is
    // wayland-1 or the next free one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // The process is already reaped; clearing pid_ keeps the destructor from signalling a
            // number that may be in use again.
            s->pid_ = -1;
            *error = "sway ended at start:\n" + readAll(s->logPath_);
            return nullptr;
        }
        if (DIR* d = ::opendir(dir)) {
            while (const dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                // Of "sway-ipc.0.42.sock", "wayland-1" and "wayland-1.lock", the first gives the
                // IPC socket, the second the display, and the lock file is passed over.
                if (name.starts_with("sway-ipc.") && name.ends_with(".sock")) {
                    s->ipcSocket_ = s->runtimeDir_ + "/" + name;
                } else if (name.starts_with("wayland-") && !name.ends_with(".lock")) {
                    s->waylandDisplay_ = name;
                }
            }
            ::closedir(d);
        }
        if (!s->ipcSocket_.empty() && !s->waylandDisplay_.empty() && accepts(s->ipcSocket_) &&
            accepts(s->runtimeDir_ + "/" + s->waylandDisplay_)) {
            return s;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    *error = "sway did not open its sockets in time:\n" + readAll(s->logPath_);
    return nullptr;
}

SwaySession::~SwaySession() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Zero means still running. SIGTERM gets 20 seconds to work; after that SIGKILL is sent
        // and the blocking wait reaps the process.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (!runtimeDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(runtimeDir_, ec);
    }
}

// Returns -1 when the fork fails. The child's standard output is dropped but its error output
// stays visible, and the caller has to reap it with waitFor().
pid_t SwaySession::spawn(const std::vector<std::string>& argv) const {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
        ::setenv("WAYLAND_DISPLAY", waylandDisplay_.c_str(), 1);
        ::setenv("SWAYSOCK", ipcSocket_.c_str(), 1);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
        }
        execArgs(argv);
    }
    return pid;
}

bool SwaySession::waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    // Death by a signal counts as failure, and so does the 127 of a program that could not be
    // started.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool SwaySession::run(const std::vector<std::string>& argv) const {
    const pid_t pid = spawn(argv);
    // The check matters: waitpid(-1) would wait for any child, the compositor among them.
    return pid > 0 && waitFor(pid);
}

}  // namespace tapvane::waylandtest
