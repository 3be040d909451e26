#include "platform/linux/sway_desktop.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "platform/sway/sway_hotkeys.h"
#include "platform/sway/sway_windows.h"
#include "platform/wayland/wayland_platform.h"

namespace tapvane::platform::linux_desktop {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string ipcSocket() {
    std::string path = environment("SWAYSOCK");
    return path.empty() ? environment("I3SOCK") : path;
}

// sway has no request that keeps a client's window above the others, places it or ties a
// dialog to it: only the wish is kept, and the toolkit's own idea of a window's place serves.
class NoOwnWindowOperations final : public OwnWindows {
  public:
    void keepAbove(const OwnWindow&, bool) override {}
    void keepAboveWhenShown(const OwnWindow&, bool) override {}
    std::optional<Point> origin(const OwnWindow&) override { return std::nullopt; }
    void tieToOwner(const OwnWindow&, const OwnWindow&) override {}
};

class SwayDesktop final : public Desktop {
  public:
    SwayDesktop(std::unique_ptr<wayland::WaylandPlatform> wayland,
                std::unique_ptr<sway::SwayHotkeys> hotkeys,
                std::unique_ptr<sway::SwayWindows> windows, int epollFd)
        : wayland_(std::move(wayland)),
          hotkeys_(std::move(hotkeys)),
          windows_(std::move(windows)),
          epollFd_(epollFd) {}
    ~SwayDesktop() override {
        // The bindings go first, while the IPC socket is still there to take the request.
        hotkeys_.reset();
        close(epollFd_);
    }
    SwayDesktop(const SwayDesktop&) = delete;
    SwayDesktop& operator=(const SwayDesktop&) = delete;

    KeyState& keys() override { return *hotkeys_; }
    Pointer& pointer() override { return *wayland_; }
    KeySender& sender() override { return *wayland_; }
    Sound& sound() override { return *wayland_; }
    Clock& clock() override { return *wayland_; }
    Windows& windows() override { return *windows_; }
    OwnWindows& ownWindows() override { return own_; }

    // One descriptor for both connections: the epoll set is readable when either is.
    int wakeFd() const override { return epollFd_; }
    void processEvents() override {
        // Each connection reads what waits for it without blocking; one still readable
        // afterwards wakes the front end again.
        wayland_->processEvents();
        const bool ipcAlive = hotkeys_->processEvents();
        if (wayland_->connectionBroken() || !ipcAlive) {
            connectionLost();
        }
    }

    std::string notice() const override {
        return "running on sway (Wayland): hotkeys are sway bindings made while the program "
               "runs; the current position shown updates when a position is taken; keeping "
               "windows on top is not available here.";
    }

    void onConnectionLost(std::function<void()> lost) override { lost_ = std::move(lost); }

    void mainWindowShown(bool shown) override { hotkeys_->setMainWindowShown(shown); }
    void keyFromOwnWindow(int vk, PressModifiers mods, bool down) override {
        hotkeys_->keyFromWindow(vk, mods, down);
    }

  private:
    // The compositor ended or closed a connection: the session is over. The work is kept, and
    // the process ends, as it does when an X server goes away.
    void connectionLost() {
        if (lost_) {
            std::function<void()> lost = std::move(lost_);
            lost();
        }
        std::exit(1);
    }

    std::unique_ptr<wayland::WaylandPlatform> wayland_;
    std::unique_ptr<sway::SwayHotkeys> hotkeys_;
    std::unique_ptr<sway::SwayWindows> windows_;
    int epollFd_;
    NoOwnWindowOperations own_;
    std::function<void()> lost_;
};

}  // namespace

bool swayOffered() {
    return !environment("WAYLAND_DISPLAY").empty() && !ipcSocket().empty();
}

std::unique_ptr<Desktop> openSwayDesktop(std::string* whyNot) {
    std::string reason;
    std::unique_ptr<wayland::WaylandPlatform> wayland = wayland::WaylandPlatform::open(&reason);
    if (!wayland) {
        if (whyNot != nullptr) {
            *whyNot = "WAYLAND_DISPLAY " + environment("WAYLAND_DISPLAY") + ": " + reason;
        }
        return nullptr;
    }
    sway::SwayHotkeys::Options options;
    options.socketPath = ipcSocket();
    options.stateFolder = environment("XDG_RUNTIME_DIR");
    std::string error;
    std::unique_ptr<sway::SwayHotkeys> hotkeys = sway::SwayHotkeys::open(options, &error);
    if (!hotkeys) {
        if (whyNot != nullptr) {
            *whyNot = "sway's IPC socket " + options.socketPath + ": " + error;
        }
        return nullptr;
    }
    std::unique_ptr<sway::SwayWindows> windows = sway::SwayWindows::open(options.socketPath, &error);
    if (!windows) {
        if (whyNot != nullptr) {
            *whyNot = "sway's IPC socket " + options.socketPath + ": " + error;
        }
        return nullptr;
    }
    const int epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (epollFd < 0) {
        if (whyNot != nullptr) {
            *whyNot = "epoll_create1 failed";
        }
        return nullptr;
    }
    for (const int fd : {wayland->connectionFd(), hotkeys->fd()}) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = fd;
        epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &e);
    }
    return std::make_unique<SwayDesktop>(std::move(wayland), std::move(hotkeys),
                                         std::move(windows), epollFd);
}

}  // namespace tapvane::platform::linux_desktop
