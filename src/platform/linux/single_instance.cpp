#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

#include "app/instance_key.h"

namespace tapvane::platform::linux_desktop {

namespace {

// A knock is a connection with one request line; the running program answers with one line.
// A start of an older version sends nothing and is taken as asking to show.
constexpr char kShow[] = "show\n";
constexpr char kPress[] = "press ";
constexpr char kShown[] = "shown\n";
constexpr char kPressed[] = "pressed\n";
constexpr char kRefused[] = "refused\n";
// How long the running program waits for the request line of a knock it accepted. The line
// comes with the connection; only a start of an older version sends none.
constexpr int kRequestWithinMs = 100;
constexpr std::size_t kMaxToken = 32;
// How long a later start keeps trying while the holder of the name is starting or busy.
constexpr auto kKnockFor = std::chrono::seconds(3);
constexpr int kAnswerWithinMs = 5000;

std::string errorText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// A socket's address: a file's path, or a name in the abstract namespace (a leading NUL byte,
// no file).
struct Address {
    sockaddr_un un{};
    socklen_t length = 0;
    static Address abstract(const std::string& name) {
        Address a;
        a.un.sun_family = AF_UNIX;
        a.un.sun_path[0] = '\0';
        std::memcpy(a.un.sun_path + 1, name.data(), name.size());
        a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        return a;
    }
    static Address file(const std::string& path) {
        Address a;
        a.un.sun_family = AF_UNIX;
        std::memcpy(a.un.sun_path, path.data(), path.size());
        a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
        return a;
    }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&un); }
};

// What binding a new socket to an address came to.
enum class Bound {
    Listening,  // `fd` is the listening socket
    Taken,      // another socket has the address
    Failed,     // `message` says why
};

// Binds a new socket to the address and listens on it. The socket must not outlive the program
// in a process it starts (a browser). A socket file bound but not listening is removed again.
Bound listenOn(const Address& address, const std::string& file, int& fd, std::string& message) {
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) {
        message = errorText("cannot create a local socket");
        return Bound::Failed;
    }
    if (bind(listener, address.get(), address.length) == 0) {
        if (listen(listener, 16) != 0) {
            message = errorText("cannot listen on a local socket");
            close(listener);
            if (!file.empty()) {
                unlink(file.c_str());
            }
            return Bound::Failed;
        }
        fd = listener;
        return Bound::Listening;
    }
    const int bindError = errno;
    close(listener);
    if (bindError != EADDRINUSE) {
        errno = bindError;
        message = errorText("cannot bind a local socket");
        return Bound::Failed;
    }
    return Bound::Taken;
}

// A socket to knock on the holder of an address with; -1, and `message` set, when there is none.
int knockSocket(std::string& message) {
    const int knock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (knock < 0) {
        message = errorText("cannot create a local socket");
    }
    return knock;
}

// The user's own runtime folder, when it is one only the user can create entries in: a folder
// (not a link to one) owned by the user, mode 0700. Empty otherwise.
std::string privateRuntimeDir(const std::string& dir) {
    struct stat st {};
    if (dir.empty() || dir.front() != '/' || lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != getuid() || (st.st_mode & 07777) != 0700) {
        return {};
    }
    return dir;
}

// Holds an exclusive lock on a file while the guard's socket file is checked, taken over and
// bound, so that two starts never both decide the file is stale. The kernel drops the lock with
// its holder, however that ends.
class SetupLock {
  public:
    explicit SetupLock(const std::string& path)
        : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {}
    ~SetupLock() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    SetupLock(const SetupLock&) = delete;
    SetupLock& operator=(const SetupLock&) = delete;
    void release() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    // Waits for the lock until `until`; false when the file could not be opened or the time ran
    // out.
    bool take(std::chrono::steady_clock::time_point until) {
        while (fd_ >= 0) {
            if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                return true;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return false;
            }
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

  private:
    int fd_;
};

// Only a process of this user may be asked or answered.
bool peerIsThisUser(int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == getuid();
}

std::string runtimeDirFromEnvironment() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    return std::string(dir != nullptr ? dir : "");
}

// Where the guard of a folder lives: a socket file in the private runtime folder (with the lock
// file beside it), else a name in the abstract namespace.
struct GuardPlace {
    std::string socketFile;  // empty: the abstract name
    std::string lockFile;
    std::string name;
    Address address() const {
        return socketFile.empty() ? Address::abstract(name) : Address::file(socketFile);
    }
};

GuardPlace guardPlace(const std::string& folder, const std::string& runtimeDir) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(fs::path(folder), error);
    if (error) {
        canonical = fs::absolute(fs::path(folder), error);
    }
    const std::string uid = std::to_string(getuid());
    const std::string key = instanceKey(canonical.string(), uid);
    const std::string dir = privateRuntimeDir(runtimeDir);
    const std::string socketPath = dir + "/tapvane-" + key + ".socket";
    if (!dir.empty() && socketPath.size() < sizeof(sockaddr_un::sun_path)) {
        return {socketPath, dir + "/tapvane-" + key + ".lock", {}};
    }
    return {{}, {}, "tapvane-" + uid + "-" + key};
}

// Waits up to `ms` for one line (at most `limit` bytes before its '\n') on a socket; the line
// without its end, or nothing when none came whole.
std::optional<std::string> readLine(int fd, int ms, std::size_t limit) {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char c = 0;
        const ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            return std::nullopt;
        }
        if (c == '\n') {
            return line;
        }
        if (line.size() == limit) {
            return std::nullopt;
        }
        line += c;
    }
}

void sendAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

bool isPressToken(std::string_view token) {
    if (token.empty() || token.size() > kMaxToken) {
        return false;
    }
    for (const char c : token) {
        const bool ok =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':';
        if (!ok) {
            return false;
        }
    }
    return true;
}

SingleInstance::SingleInstance(const std::string& folder)
    : SingleInstance(folder, runtimeDirFromEnvironment()) {}

SingleInstance::SingleInstance(const std::string& folder, const std::string& runtimeDir) {
    const GuardPlace place = guardPlace(folder, runtimeDir);
    if (!place.socketFile.empty()) {
        guardInFolder(place.socketFile, place.lockFile);
    } else {
        guardByName(place.name);
    }
}

// In the user's runtime folder no other user can create the socket's file, and no other user
// can connect to it. A file left by a program that was killed answers no connection; it is
// removed and bound anew.
void SingleInstance::guardInFolder(const std::string& path, const std::string& lockPath) {
    const Address address = Address::file(path);
    const auto giveUpAt = std::chrono::steady_clock::now() + kKnockFor;
    SetupLock lock(lockPath);
    if (!lock.take(giveUpAt)) {
        message_ = errorText("cannot lock the guard's file in the runtime folder");
        return;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        int listener = -1;
        const Bound bound = listenOn(address, path, listener, message_);
        if (bound == Bound::Failed) {
            return;
        }
        if (bound == Bound::Listening) {
            struct stat st {};
            if (stat(path.c_str(), &st) == 0) {
                socketFile_ = path;
                socketDevice_ = st.st_dev;
                socketInode_ = st.st_ino;
            }
            fd_ = listener;
            outcome_ = SingleInstanceOutcome::First;
            return;
        }
        // Every program binds and listens while it holds the lock, so a file that refuses the
        // connection now has no program behind it.
        const int knock = knockSocket(message_);
        if (knock < 0) {
            return;
        }
        if (connect(knock, address.get(), address.length) == 0) {
            lock.release();  // other starts need not wait while this one waits for the answer
            askTheOther(knock);
            return;
        }
        const int connectError = errno;
        close(knock);
        struct stat st {};
        if (connectError != ECONNREFUSED || lstat(path.c_str(), &st) != 0 ||
            !S_ISSOCK(st.st_mode) || unlink(path.c_str()) != 0) {
            errno = connectError;
            message_ = errorText("the guard's socket in the runtime folder cannot be used");
            return;
        }
    }
    message_ = "the guard's socket in the runtime folder cannot be taken over";
}

// Where there is no private runtime folder: a name in the abstract namespace, which the kernel
// drops when the process ends however it ends. Such names are shared by every user of the
// machine, so only a process of this user counts.
void SingleInstance::guardByName(const std::string& name) {
    const Address address = Address::abstract(name);
    const auto giveUpAt = std::chrono::steady_clock::now() + kKnockFor;
    for (;;) {
        int listener = -1;
        const Bound bound = listenOn(address, {}, listener, message_);
        if (bound == Bound::Failed) {
            return;
        }
        if (bound == Bound::Listening) {
            fd_ = listener;
            outcome_ = SingleInstanceOutcome::First;
            return;
        }
        // The name is taken: knock, and wait a while for the answer.
        const int knock = knockSocket(message_);
        if (knock < 0) {
            return;
        }
        if (connect(knock, address.get(), address.length) == 0) {
            askTheOther(knock);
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

// Connected to the running program: asks it to show itself and waits a while for its answer.
void SingleInstance::askTheOther(int knock) {
    if (!peerIsThisUser(knock)) {
        close(knock);
        message_ = "the name for this folder is held by a process of another user";
        return;
    }
    outcome_ = SingleInstanceOutcome::AskedTheOther;
    sendAll(knock, kShow);
    pollfd p{knock, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&p, 1, kAnswerWithinMs);
    } while (ready < 0 && errno == EINTR);
    char answer[sizeof kShown] = {};
    if (ready <= 0 || recv(knock, answer, sizeof answer - 1, 0) <= 0 ||
        std::strcmp(answer, kShown) != 0) {
        message_ =
            "the program that runs from this folder did not answer; it shows itself once it can";
    }
    close(knock);
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) {
        close(fd_);
    }
    // The socket's file goes with the program, unless another has replaced it meanwhile.
    struct stat st {};
    if (!socketFile_.empty() && lstat(socketFile_.c_str(), &st) == 0 &&
        st.st_dev == socketDevice_ && st.st_ino == socketInode_) {
        unlink(socketFile_.c_str());
    }
}

int SingleInstance::takeRequests(const std::function<bool(std::string_view token)>& press) {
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
            const std::optional<std::string> line =
                readLine(knock, kRequestWithinMs, sizeof kPress + kMaxToken);
            const std::string_view request = line ? std::string_view(*line) : std::string_view();
            const std::string_view pressPrefix(kPress);
            if (request.substr(0, pressPrefix.size()) == pressPrefix) {
                const std::string_view token = request.substr(pressPrefix.size());
                const bool taken = press && isPressToken(token) && press(token);
                sendAll(knock, taken ? kPressed : kRefused);
            } else {
                // "show", or nothing from an older start.
                ++asked;
                sendAll(knock, kShown);
            }
        }
        close(knock);
    }
}

PressOutcome pressInRunningProgram(const std::string& folder, const std::string& token,
                                   const std::string& runtimeDir) {
    if (!isPressToken(token)) {
        return PressOutcome::Refused;
    }
    const GuardPlace place =
        guardPlace(folder, runtimeDir.empty() ? runtimeDirFromEnvironment() : runtimeDir);
    const Address address = place.address();
    const int knock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (knock < 0) {
        return PressOutcome::NoAnswer;
    }
    if (connect(knock, address.get(), address.length) != 0) {
        const int error = errno;
        close(knock);
        // No socket, or one with no program behind it. A program that is starting has bound
        // but not listened yet for a moment; the press is lost then, as a key pressed before
        // the program ran would be.
        return error == ENOENT || error == ECONNREFUSED ? PressOutcome::NotRunning
                                                        : PressOutcome::NoAnswer;
    }
    if (!peerIsThisUser(knock)) {
        close(knock);
        return PressOutcome::NotRunning;
    }
    sendAll(knock, std::string(kPress) + token + "\n");
    const std::optional<std::string> answer = readLine(knock, kAnswerWithinMs, 16);
    close(knock);
    if (!answer) {
        return PressOutcome::NoAnswer;
    }
    return *answer + "\n" == kPressed ? PressOutcome::Taken : PressOutcome::Refused;
}

}  // namespace tapvane::platform::linux_desktop
