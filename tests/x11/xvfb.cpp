/*
 * Runs an Xvfb child process for as long as its owning object lives. start() forks, the child
 * execs the server, and the parent waits up to 20 seconds for the display number to arrive through
 * a pipe. If that fails, the child is stopped first and the log read afterwards, so the error text
 * has all the server wrote. The destructor ends the child through the same stop().
 */
#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace tapvane::x11test {

namespace {

// The child writes through the same open file, so the shared file position stands at the end of
// its output. Reading by explicit offset starts at byte 0 wherever that position is.
std::string readAll(int fd) {
    std::string out;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, offset);
        if (n <= 0) {
            return out;
        }
        out.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
}

// Sends SIGTERM, then polls every 5 ms for up to 5 seconds before turning to SIGKILL. WNOHANG
// gives 0 while the child still runs; once it has exited the call reaps it, so no zombie stays
// behind.
void stop(pid_t pid) {
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

std::unique_ptr<Xvfb> Xvfb::start(const std::vector<std::string>& extraArgs, std::string* error) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        return nullptr;
    }
    // The server's chatter goes to an anonymous file rather than a pipe nobody drains.
    const int log = memfd_create("xvfb-log", MFD_CLOEXEC);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        *error = "fork failed";
        return nullptr;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, its death sends no signal, so the changed
        // parent pid has to reveal it.
        if (getppid() != parent) {
            _exit(1);
        }
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(log >= 0 ? log : devnull, 1);
        dup2(log >= 0 ? log : devnull, 2);
        const int readyFd = dup(ready[1]);  // a plain dup is not close-on-exec
        // -noreset: by default the server starts over when its last client leaves, which is
        // between two tests, and refuses connections for that while.
        std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(readyFd),
                                         "-nolisten", "tcp",        "-noreset",
                                         "-screen",   "0",          "1280x1024x24"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    // With the parent's write end gone, the pipe reports end of file once the child exits or exec
    // fails, instead of holding the loop until the deadline.
    close(ready[1]);

    // Xvfb writes the display number once it listens.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool done = false;
    while (!done) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{ready[0], POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        char c;
        const ssize_t n = read(ready[0], &c, 1);
        if (n <= 0) {
            break;  // the server exited
        }
        if (c == '\n') {
            done = true;
        } else {
            number += c;
        }
    }
    close(ready[0]);
    if (!done || number.empty()) {
        stop(pid);
        *error = "Xvfb did not start (is it installed?):\n" + (log >= 0 ? readAll(log) : "");
        if (log >= 0) {
            close(log);
        }
        return nullptr;
    }
    if (log >= 0) {
        close(log);
    }
    return std::unique_ptr<Xvfb>(new Xvfb(pid, ":" + number));
}

Xvfb::~Xvfb() {
    stop(pid_);
}

}  // namespace tapvane::x11test
