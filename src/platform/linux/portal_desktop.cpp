#include "platform/linux/portal_desktop.h"

#include <sys/epoll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>

#include "model/key_table.h"
#include "model/utf8.h"
#include "platform/portal/desktop_clipboard.h"
#include "platform/portal/portal_bus.h"
#include "platform/portal/portal_hotkeys.h"
#include "platform/portal/portal_input.h"

namespace tapvane::platform::linux_desktop {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// KWin takes a motion's position in the desktop's own coordinates, whatever the stream;
// the documented rule (and GNOME's) is relative to the stream.
bool isKde() {
    return environment("XDG_CURRENT_DESKTOP").find("KDE") != std::string::npos;
}

// What the portals do not give: the desktop's own windows are out of reach, and the keep-on-top
// and opacity requests are the toolkit's own.
class NoOwnWindowOperations final : public OwnWindows {
  public:
    void keepAbove(const OwnWindow&, bool) override {}
    void keepAboveWhenShown(const OwnWindow&, bool) override {}
    std::optional<Point> origin(const OwnWindow&) override { return std::nullopt; }
    void tieToOwner(const OwnWindow&, const OwnWindow&) override {}
};

class PortalDesktop final : public Desktop, Sound, Clock, Windows {
  public:
    PortalDesktop(std::unique_ptr<portal::PortalBus> bus)
        : bus_(std::move(bus)),
          hotkeys_(*bus_, portal::PortalHotkeys::Options{}),
          input_(*bus_, portal::PortalInput::Options{{}, !isKde()}),
          clipboard_(portal::DesktopClipboard::open()) {
        // The bus and the clipboard's connection behind one descriptor.
        wake_ = epoll_create1(EPOLL_CLOEXEC);
        watch(bus_->fd());
        if (clipboard_) {
            watch(clipboard_->fd());
            input_.setTypeable(
                [this](std::uint32_t keysym) { return clipboard_->typeable(keysym); });
            if (clipboard_->canSetClipboard()) {
                input_.setClipboard(clipboard_.get());
            }
        }
        // The hotkey that fired the run is in the latest reading of the keys, with its
        // modifiers, though its key may be up already.
        input_.setHeldModifiers([this] {
            return PressModifiers{hotkeys_.isDown(vk::kCtrl), hotkeys_.isDown(vk::kShift)};
        });
        // Consent for the clicks and keys is asked once, at the start, not at the first hotkey.
        input_.start();
    }
    ~PortalDesktop() override { close(wake_); }

    KeyState& keys() override { return hotkeys_; }
    Pointer& pointer() override { return input_; }
    KeySender& sender() override { return sender_; }
    Sound& sound() override { return *this; }
    Clock& clock() override { return *this; }
    Windows& windows() override { return *this; }
    OwnWindows& ownWindows() override { return own_; }

    int wakeFd() const override { return wake_; }
    void processEvents() override {
        if (!bus_->processEvents()) {
            if (lost_) {
                std::function<void()> lost = std::move(lost_);
                lost();
            }
            std::exit(1);
        }
        // Serves the reads of the user's clipboard, which it holds after a paste. A connection
        // the compositor ended is let go of, with the route, rather than woken for ever.
        if (clipboard_ && !clipboard_->processEvents()) {
            epoll_ctl(wake_, EPOLL_CTL_DEL, clipboard_->fd(), nullptr);
            input_.setClipboard(nullptr);
            input_.setTypeable({});
            clipboard_.reset();
        }
    }

    std::string notice() const override {
        const std::string text =
            clipboard_ && clipboard_->canSetClipboard()
                ? "当前键盘布局里没有的字符（如中文）通过剪贴板粘贴（Ctrl+V），之后剪贴板恢复原样；"
                : "这里无法设置剪贴板，当前键盘布局里没有的字符（如中文）无法输入，会被跳过；";
        return "Tapvanix 正在通过桌面门户（portal）运行：热键由桌面注册，点击和文字通过远程桌面接口"
               "发送。" +
               text +
               "“当前位置”显示最后一次设置的位置；关闭其他程序的窗口和窗口置顶在这里不可用。";
    }

    void onConnectionLost(std::function<void()> lost) override { lost_ = std::move(lost); }
    void mainWindowShown(bool shown) override { hotkeys_.setMainWindowShown(shown); }
    void keyFromOwnWindow(int vk, PressModifiers mods, bool down) override {
        hotkeys_.keyFromWindow(vk, mods, down);
    }

    // Sound: the terminal's bell where standard error is one.
    void beep(int, int) override {
        if (isatty(STDERR_FILENO)) {
            std::fputc('\a', stderr);
            std::fflush(stderr);
        }
    }
    // Clock.
    void sleep(int ms) override {
        if (ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    }
    std::int64_t nowMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // Windows: the portals reach no other program's window.
    std::optional<WindowId> findByTitle(const std::string&) override { return std::nullopt; }
    bool requestClose(WindowId) override { return false; }

  private:
    void watch(int fd) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(wake_, EPOLL_CTL_ADD, fd, &event);
    }

    // KeySender: the input's, telling what no route typed.
    class Sender final : public KeySender {
      public:
        explicit Sender(PortalDesktop& d) : d_(d) {}
        void send(const std::vector<KeyStroke>& strokes) override {
            d_.input_.send(strokes);
            d_.tellUnsent();
        }
        void releaseHeldModifiers() override { d_.input_.releaseHeldModifiers(); }
        void restoreHeldModifiers() override { d_.input_.restoreHeldModifiers(); }

      private:
        PortalDesktop& d_;
    };

    // What no route typed is told once, on standard error as the notice is.
    void tellUnsent() {
        if (told_ || input_.unsent().empty()) {
            return;
        }
        told_ = true;
        std::string chars;
        for (const KeyStroke& s : input_.unsent()) {
            if (const auto* c = std::get_if<char32_t>(&s.key)) {
                appendUtf8(chars, *c);
            }
        }
        std::fprintf(stderr, "Tapvanix: 以下字符无法输入，已跳过（此后不再提示）：%s\n",
                     chars.c_str());
    }

    std::unique_ptr<portal::PortalBus> bus_;
    portal::PortalHotkeys hotkeys_;
    portal::PortalInput input_;
    std::unique_ptr<portal::DesktopClipboard> clipboard_;
    Sender sender_{*this};
    int wake_ = -1;
    bool told_ = false;
    NoOwnWindowOperations own_;
    std::function<void()> lost_;
};

}  // namespace

bool portalOffered() {
    if (environment("WAYLAND_DISPLAY").empty()) {
        return false;
    }
    if (!environment("DBUS_SESSION_BUS_ADDRESS").empty()) {
        return true;
    }
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    struct stat st {};
    return !runtime.empty() && stat((runtime + "/bus").c_str(), &st) == 0;
}

std::unique_ptr<Desktop> openPortalDesktop(std::string* whyNot) {
    (void)whyNot;
    // Without a bus there are no portals: the session is not one for this backend.
    std::string error;
    std::unique_ptr<portal::PortalBus> bus = portal::PortalBus::open(&error);
    if (!bus) {
        return nullptr;
    }
    // Both halves or neither: hotkeys without clicks, or clicks without hotkeys, do nothing.
    if (bus->version("org.freedesktop.portal.GlobalShortcuts") == 0 ||
        bus->version("org.freedesktop.portal.RemoteDesktop") == 0) {
        return nullptr;
    }
    return std::make_unique<PortalDesktop>(std::move(bus));
}

}  // namespace tapvane::platform::linux_desktop
