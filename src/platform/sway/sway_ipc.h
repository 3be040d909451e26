#pragma once

// The i3/sway IPC: messages framed as "i3-ipc", a 32-bit payload length and a 32-bit type (both
// in the machine's byte order), then the payload, on a Unix socket named by $SWAYSOCK (or
// $I3SOCK).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tapvane::platform::sway {

namespace ipc {
inline constexpr std::uint32_t kRunCommand = 0;
inline constexpr std::uint32_t kSubscribe = 2;
inline constexpr std::uint32_t kGetTree = 4;
inline constexpr std::uint32_t kGetInputs = 100;
// Events carry the high bit; the window event is number 3, the binding event number 5.
inline constexpr std::uint32_t kEventWindow = 0x80000003u;
inline constexpr std::uint32_t kEventBinding = 0x80000005u;
}  // namespace ipc

// The compositor's IPC socket from the environment: $SWAYSOCK, else $I3SOCK; "" when neither
// is set.
std::string socketPathFromEnvironment();

// One message, header included.
std::string frame(std::uint32_t type, std::string_view payload);

struct Message {
    std::uint32_t type = 0;
    std::string payload;
};

// One connection to the compositor.
class IpcConnection {
  public:
    // Connects; nullptr with `error` set when the socket cannot be reached.
    static std::unique_ptr<IpcConnection> connect(const std::string& path, std::string* error);
    ~IpcConnection();
    IpcConnection(const IpcConnection&) = delete;
    IpcConnection& operator=(const IpcConnection&) = delete;

    int fd() const { return fd_; }

    // Sends a request and waits (at most `timeoutMs` for each part) for the reply of its type;
    // events that arrive meanwhile are kept for readAvailable. nullopt when the connection
    // failed or the compositor did not answer.
    std::optional<std::string> request(std::uint32_t type, std::string_view payload,
                                       int timeoutMs = 10000);

    // Reads whatever the socket holds now, without waiting, and appends the complete messages
    // (kept events first). False when the compositor closed the connection.
    bool readAvailable(std::vector<Message>& out);

  private:
    explicit IpcConnection(int fd) : fd_(fd) {}
    // Reads what is there (blocking until something is when `waitMs` > 0); false on EOF/error.
    bool fill(int waitMs);
    std::optional<Message> take();

    int fd_ = -1;
    std::string in_;
    std::vector<Message> kept_;
};

}  // namespace tapvane::platform::sway
