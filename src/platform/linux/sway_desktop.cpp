/*
 * Joins a Wayland connection and sway's IPC clients into one Desktop that a front end can drive
 * through a single descriptor. openSwayDesktop opens the parts one after another, puts three of
 * their descriptors in an epoll set and hands everything to SwayDesktop, which owns it from then
 * on. When the set wakes the front end, processEvents lets the watched parts read what has
 * arrived; a lost connection runs the registered callback and ends the process. swayOffered looks
 * only at environment variables and connects to nothing.
 */
#include "platform/linux/sway_desktop.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "platform/sway/sway_hotkeys.h"
#include "platform/sway/sway_own_windows.h"
#include "platform/sway/sway_windows.h"
#include "platform/wayland/wayland_platform.h"

namespace tapvane::platform::linux_desktop {

namespace {

// An unset variable and one set to nothing both come out empty, so callers need only empty(). The
// null test matters because a std::string must not be built from a null pointer.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// SWAYSOCK wins when both are set; an empty SWAYSOCK counts as unset and falls through to I3SOCK.
std::string ipcSocket() {
    std::string path = environment("SWAYSOCK");
    return path.empty() ? environment("I3SOCK") : path;
}

class SwayDesktop final : public Desktop {
  public:
    SwayDesktop(std::unique_ptr<wayland::WaylandPlatform> wayland,
                std::unique_ptr<sway::SwayHotkeys> hotkeys,
                std::unique_ptr<sway::SwayWindows> windows,
                std::unique_ptr<sway::SwayOwnWindows> own, int epollFd)
        : wayland_(std::move(wayland)),
          hotkeys_(std::move(hotkeys)),
          windows_(std::move(windows)),
          own_(std::move(own)),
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
    OwnWindows& ownWindows() override { return *own_; }

    // One descriptor for every connection: the epoll set is readable when any is.
    int wakeFd() const override { return epollFd_; }
    void processEvents() override {
        // Each connection reads what waits for it without blocking; one still readable
        // afterwards wakes the front end again.
        wayland_->processEvents();
        // Both results are stored before the test below: called inside the || expression, the
        // second would be skipped as soon as an earlier part had failed.
        const bool ipcAlive = hotkeys_->processEvents();
        const bool windowsAlive = own_->processEvents();
        if (wayland_->connectionBroken() || !ipcAlive || !windowsAlive) {
            connectionLost();
        }
    }

    // What differs here is in the README; nothing needs a word at every start.
    std::string notice() const override { return {}; }

    std::string noTrayMessage() const override {
        return "没有找到系统托盘（通知区域），窗口已移到 sway 的暂存区（scratchpad），可用 sway 的 "
               "scratchpad show 命令（默认 Mod+减号）找回；也可按 Shift+PageUp 重新显示。";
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
        // Moved to a local first, so the callback stays alive while it runs even if it registers
        // another one.
        if (lost_) {
            std::function<void()> lost = std::move(lost_);
            lost();
        }
        // std::exit does not unwind the stack, so nothing after this call runs, neither in
        // processEvents nor in its callers.
        std::exit(1);
    }

    // Members are destroyed in reverse order of declaration, so after the destructor's body has
    // dropped hotkeys_ the Wayland connection is the last of the four to go.
    std::unique_ptr<wayland::WaylandPlatform> wayland_;
    std::unique_ptr<sway::SwayHotkeys> hotkeys_;
    std::unique_ptr<sway::SwayWindows> windows_;
    std::unique_ptr<sway::SwayOwnWindows> own_;
    int epollFd_;
    std::function<void()> lost_;
};

}  // namespace

bool swayOffered() {
    return !environment("WAYLAND_DISPLAY").empty() && !ipcSocket().empty();
}

// Each early return lets the unique_ptrs close whatever was opened before it. The epoll
// descriptor, a plain int, is made last, so no failure path has to close it.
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
    std::unique_ptr<sway::SwayOwnWindows> own =
        sway::SwayOwnWindows::open(options.socketPath, &error);
    if (!own) {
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
    // The windows client is not in the set, and processEvents does not touch it either. EPOLLIN
    // without EPOLLET is level-triggered: data left unread makes the set readable again, which
    // processEvents counts on.
    for (const int fd : {wayland->connectionFd(), hotkeys->fd(), own->fd()}) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = fd;
        epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &e);
    }
    return std::make_unique<SwayDesktop>(std::move(wayland), std::move(hotkeys),
                                         std::move(windows), std::move(own), epollFd);
}

}  // namespace tapvane::platform::linux_desktop
