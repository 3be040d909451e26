/*
 * Frames messages, sends them and puts the incoming ones together again from a non-blocking Unix
 * socket. fill appends received bytes to in_ and take cuts complete messages off its front, so a
 * message may arrive in pieces across several calls. request loops over the two until a reply of
 * its type appears and puts other messages into kept_, which readAvailable hands out before newer
 * ones.
 */
#include "platform/sway/sway_ipc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tapvane::platform::sway {

namespace {

constexpr std::string_view kMagic = "i3-ipc";
// Six bytes of magic, four of length and four of type; the length counts the payload only.
constexpr std::size_t kHeader = 14;
// A reply larger than this is not one the program asked for: the connection is dropped.
constexpr std::uint32_t kMaxPayload = 64u << 20;

// Sends the whole buffer, however many calls it takes. When the socket is full it waits up to ten
// seconds for room each time. MSG_NOSIGNAL turns a closed peer into an error return instead of a
// SIGPIPE that could end the process.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 10000) <= 0) {
                    return false;
                }
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string socketPathFromEnvironment() {
    for (const char* name : {"SWAYSOCK", "I3SOCK"}) {
        const char* v = std::getenv(name);
        // A variable that is set but empty counts as unset, so the next one is tried.
        if (v && *v) {
            return v;
        }
    }
    return {};
}

// The subscription payload ["binding"] has 11 bytes, so its frame has 14 + 11 = 25. Length and
// type are copied as they lie in memory.
std::string frame(std::uint32_t type, std::string_view payload) {
    std::string out(kMagic);
    const auto size = static_cast<std::uint32_t>(payload.size());
    out.append(reinterpret_cast<const char*>(&size), 4);
    out.append(reinterpret_cast<const char*>(&type), 4);
    out.append(payload);
    return out;
}

std::unique_ptr<IpcConnection> IpcConnection::connect(const std::string& path, std::string* error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because the terminating null copied below needs
    // the last byte.
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
        if (error) {
            *error = path.empty() ? "no IPC socket given" : "IPC socket path too long: " + path;
        }
        return nullptr;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (error) {
            *error = std::string("socket: ") + std::strerror(errno);
        }
        return nullptr;
    }
    // Connecting to a Unix socket does not wait for the other side to accept.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        // The message is made before close, which could change errno.
        if (error) {
            *error = "cannot connect to " + path + ": " + std::strerror(errno);
        }
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<IpcConnection>(new IpcConnection(fd));
}

IpcConnection::~IpcConnection() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Does at most one successful recv per call, so callers loop. True with in_ unchanged means that
// nothing was waiting; false means a timeout, the end of the stream or an error.
bool IpcConnection::fill(int waitMs) {
    if (waitMs > 0) {
        pollfd p{fd_, POLLIN, 0};
        int r = 0;
        do {
            r = ::poll(&p, 1, waitMs);
        } while (r < 0 && errno == EINTR);
        if (r <= 0) {
            return false;  // no answer in time
        }
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
        if (n > 0) {
            in_.append(buf, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Removes the first message from in_ once it is complete. With a length of 5 it needs 19 bytes; at
// 18 it leaves in_ as it is for the next fill. The fields are read with memcpy because they need
// not be aligned.
std::optional<Message> IpcConnection::take() {
    if (in_.size() < kHeader) {
        return std::nullopt;
    }
    std::uint32_t size = 0;
    std::uint32_t type = 0;
    std::memcpy(&size, in_.data() + 6, 4);
    std::memcpy(&type, in_.data() + 10, 4);
    if (in_.size() < kHeader + size) {
        return std::nullopt;
    }
    Message m{type, in_.substr(kHeader, size)};
    in_.erase(0, kHeader + size);
    return m;
}

std::optional<std::string> IpcConnection::request(std::uint32_t type, std::string_view payload,
                                                  int timeoutMs) {
    const std::string out = frame(type, payload);
    if (fd_ < 0 || !writeAll(fd_, out.data(), out.size())) {
        return std::nullopt;
    }
    for (;;) {
        while (std::optional<Message> m = take()) {
            if (m->type == type) {
                return std::move(m->payload);
            }
            // Event types carry the high bit and so do not match a request's type.
            kept_.push_back(std::move(*m));
        }
        // What is left here is the start of an incomplete message. Its header is checked before
        // waiting for more, so that a wrong length does not make in_ grow without end.
        if (in_.size() >= kHeader) {
            std::uint32_t size = 0;
            std::memcpy(&size, in_.data() + 6, 4);
            if (in_.compare(0, kMagic.size(), kMagic) != 0 || size > kMaxPayload) {
                return std::nullopt;
            }
        }
        if (!fill(timeoutMs)) {
            return std::nullopt;
        }
    }
}

bool IpcConnection::readAvailable(std::vector<Message>& out) {
    for (Message& m : kept_) {
        out.push_back(std::move(m));
    }
    kept_.clear();
    bool open = true;
    for (;;) {
        const std::size_t before = in_.size();
        open = fill(0);
        // fill(0) returns true both for data and for an empty socket; only the growth of in_ tells
        // them apart and ends the loop.
        const bool got = in_.size() > before;
        // Runs before `open` is looked at, so messages that came in before the connection closed
        // are still delivered.
        while (std::optional<Message> m = take()) {
            out.push_back(std::move(*m));
        }
        if (in_.size() >= kHeader && in_.compare(0, kMagic.size(), kMagic) != 0) {
            return false;  // out of step: nothing after this can be read
        }
        if (!open || !got) {
            break;
        }
    }
    return open;
}

}  // namespace tapvane::platform::sway
