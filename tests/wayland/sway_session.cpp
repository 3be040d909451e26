/*
 * Runs a headless sway as a child process in a fresh temporary folder that holds its
 * configuration, log and sockets. The start writes the configuration, forks, gives the child a
 * bare environment and then polls the folder until a Wayland socket accepts a connection. The
 * session object owns both the folder and the process from the moment each exists, so a failed
 * start cleans up through the same destructor as a finished test.
 */
#include "sway_session.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "child_process.h"

namespace tapvane::wltest {

namespace {

std::string configText() {
    std::ostringstream c;
    c << "xwayland disable\n";
    // The left output, for example, becomes "output HEADLESS-2 resolution 800x600 position -800
    // -200".
    for (const ConfiguredOutput& o : {kMainOutput, kLeftOutput}) {
        c << "output " << o.name << " resolution " << o.width << "x" << o.height << " position "
          << o.x << " " << o.y << "\n";
    }
    // Each workspace is tied to an output and each application id to a workspace, which decides
    // where a recorder opens. With focus_follows_mouse off, moving the pointer over a window does
    // not focus it.
    c << "workspace 1 output " << kMainOutput.name << "\n"
      << "workspace 2 output " << kLeftOutput.name << "\n"
      << "assign [app_id=\"" << kMainApp << "\"] workspace 1\n"
      << "assign [app_id=\"" << kLeftApp << "\"] workspace 2\n"
      << "focus_follows_mouse no\n";
    return c.str();
}

}  // namespace

std::unique_ptr<SwaySession> SwaySession::start(std::string* error) {
    std::unique_ptr<SwaySession> session(new SwaySession);
    std::string pattern = (std::filesystem::temp_directory_path() / "tapvane-sway-XXXXXX").string();
    // mkdtemp replaces the X's in place, so afterwards the pattern holds the folder's real name.
    if (mkdtemp(pattern.data()) == nullptr) {
        *error = "mkdtemp failed";
        return nullptr;
    }
    session->dir_ = pattern;
    const std::string& dir = session->dir_;
    const bool root = geteuid() == 0;
    {
        // The block closes the stream, so the text is on file before sway reads it.
        std::ofstream config(dir + "/config");
        config << configText();
    }
    chmod((dir + "/config").c_str(), 0644);
    // The runtime folder must be the user's own and 0700 (mkdtemp made it so).
    if (root && chown(dir.c_str(), kNobody, kNobody) != 0) {
        *error = std::string("cannot give the runtime folder to nobody: ") + std::strerror(errno);
        return nullptr;
    }
    const std::string log = dir + "/sway.log";
    // Close-on-exec applies to this descriptor only; the copies dup2 makes on 1 and 2 stay open in
    // sway. If the open fails, output goes to /dev/null.
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (root && logFd >= 0) {
        fchown(logFd, kNobody, kNobody);
    }

    // Taken before the fork so that the child can compare it with getppid.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        *error = "fork failed";
        return nullptr;
    }
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(logFd >= 0 ? logFd : devnull, 1);
        dup2(logFd >= 0 ? logFd : devnull, 2);
        if (!becomeNobody()) {
            _exit(126);
        }
        // After the change of user, which clears it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that died before the prctl call would never trigger the signal, so the child
        // checks that it has not been orphaned already.
        if (getppid() != parent) {
            _exit(1);
        }
        // Nothing from the caller's desktop, such as its WAYLAND_DISPLAY, may reach sway.
        clearenv();
        setenv("PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin", 1);
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        setenv("SWAYSOCK", (dir + "/ipc.sock").c_str(), 1);
        setenv("WLR_BACKENDS", "headless", 1);
        setenv("WLR_RENDERER", "pixman", 1);
        setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
        setenv("WLR_HEADLESS_OUTPUTS", "2", 1);
        const std::string config = dir + "/config";
        execlp("sway", "sway", "-c", config.c_str(), static_cast<char*>(nullptr));
        // _exit skips the exit handlers and buffered output copied from the test process.
        _exit(127);
    }
    if (logFd >= 0) {
        close(logFd);
    }
    session->pid_ = pid;

    // sway makes its socket once the outputs are set up; the name is the first free one.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (session->display_.empty()) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            // The dot check passes over lock files such as "wayland-1.lock". A socket file can
            // exist before anyone listens on it, hence the trial connection.
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos &&
                socketConnects(entry.path().string())) {
                session->display_ = name;
            }
        }
        if (!session->display_.empty()) {
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            // waitpid has reaped the child, so its number may be reused and the destructor must
            // not signal it.
            session->pid_ = -1;
            *error = "sway ended at start (is it installed?):\n" + readFile(log);
            return nullptr;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            *error = "sway made no socket in a minute:\n" + readFile(log);
            // The log is already copied into the error here, before the destructor stops sway and
            // deletes the folder.
            return nullptr;
        }
        std::this_thread::sleep_for(20ms);
    }
    return session;
}

SwaySession::~SwaySession() {
    // sway is stopped before its folder is removed, as it keeps its log and sockets there. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    stopProcess(pid_);
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

}  // namespace tapvane::wltest
