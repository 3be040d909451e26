/*
 * Helpers for the Wayland tests' sessions: ending a child process, reading a file, probing a
 * socket and giving up root. They keep no state between calls, and the two that deal with root
 * succeed without doing anything when the effective user is not root.
 */
#include "child_process.h"

#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace tapvane::wltest {

using namespace std::chrono_literals;

void stopProcess(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // waitpid gives 0 only while the child still runs. Its pid, once reaped, or -1, when there is
    // no such child, ends the loop.
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool socketConnects(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

bool becomeNobody() {
    if (geteuid() != 0) {
        return true;
    }
    // The user id goes last: without root, the calls that change the groups would be refused.
    return setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
           setresuid(kNobody, kNobody, kNobody) == 0;
}

bool giveToNobody(const std::string& path) {
    return geteuid() != 0 || chown(path.c_str(), kNobody, kNobody) == 0;
}

}  // namespace tapvane::wltest
