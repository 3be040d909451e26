#include "platform/x11/single_instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/instance_key.h"

namespace tapvane::platform::x11 {

namespace {

// The running program's answer to a knock; a knock is the connection itself.
constexpr char kShown[] = "shown\n";
// How long a later start keeps trying while the holder of the name is starting or busy.
constexpr auto kKnockFor = std::chrono::seconds(3);
constexpr int kAnswerWithinMs = 5000;

std::string errorText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The abstract-namespace address (a leading NUL byte, no file) for `name`.
struct Address {
    sockaddr_un un{};
    socklen_t length = 0;
    explicit Address(const std::string& name) {
        un.sun_family = AF_UNIX;
        un.sun_path[0] = '\0';
        std::memcpy(un.sun_path + 1, name.data(), name.size());
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&un); }
};

// Abstract names are shared by every user of the machine: only a process of this user counts.
bool peerIsThisUser(int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == getuid();
}

}  // namespace

SingleInstance::SingleInstance(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(fs::path(folder), error);
    if (error) {
        canonical = fs::absolute(fs::path(folder), error);
    }
    const std::string uid = std::to_string(getuid());
    const Address address("tapvane-" + uid + "-" + instanceKey(canonical.string(), uid));

    const auto giveUpAt = std::chrono::steady_clock::now() + kKnockFor;
    for (;;) {
        // The socket must not outlive the program in a process it starts (a browser).
        const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listener < 0) {
            message_ = errorText("cannot create a local socket");
            return;
        }
        if (bind(listener, address.get(), address.length) == 0) {
            if (listen(listener, 16) != 0) {
                message_ = errorText("cannot listen on a local socket");
                close(listener);
                return;
            }
            fd_ = listener;
            outcome_ = SingleInstanceOutcome::First;
            return;
        }
        const int bindError = errno;
        close(listener);
        if (bindError != EADDRINUSE) {
            errno = bindError;
            message_ = errorText("cannot bind a local socket");
            return;
        }

        // The name is taken: knock, and wait a while for the answer.
        const int knock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (knock < 0) {
            message_ = errorText("cannot create a local socket");
            return;
        }
        if (connect(knock, address.get(), address.length) == 0) {
            if (!peerIsThisUser(knock)) {
                close(knock);
                message_ = "the name for this folder is held by a process of another user";
                return;
            }
            outcome_ = SingleInstanceOutcome::AskedTheOther;
            pollfd p{knock, POLLIN, 0};
            int ready = 0;
            do {
                ready = poll(&p, 1, kAnswerWithinMs);
            } while (ready < 0 && errno == EINTR);
            char answer[sizeof kShown] = {};
            if (ready <= 0 || recv(knock, answer, sizeof answer - 1, 0) <= 0 ||
                std::strcmp(answer, kShown) != 0) {
                message_ =
                    "the program that runs from this folder did not answer; it shows itself "
                    "once it can";
            }
            close(knock);
            return;
        }
        close(knock);
        // Bound but not listening yet (that program is starting this very moment) or its
        // queue is full; or it has just ended and the name is free again.
        if (std::chrono::steady_clock::now() >= giveUpAt) {
            message_ = "a program holds the name for this folder but does not answer";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

int SingleInstance::takeRequests() {
    int asked = 0;
    for (;;) {
        const int knock = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (knock < 0) {
            if (errno == EINTR) {
                continue;
            }
            return asked;  // EAGAIN: nobody else waits
        }
        if (peerIsThisUser(knock)) {
            ++asked;
            [[maybe_unused]] const ssize_t n =
                send(knock, kShown, sizeof kShown - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        close(knock);
    }
}

}  // namespace tapvane::platform::x11
