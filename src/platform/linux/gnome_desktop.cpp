#include "platform/linux/gnome_desktop.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>

#include "app/instance_key.h"
#include "platform/gnome/gnome_keybindings.h"
#include "platform/gnome/press_hotkeys.h"
#include "platform/linux/portal_basics.h"
#include "platform/linux/portal_desktop.h"
#include "platform/portal/portal_bus.h"
#include "platform/portal/portal_input.h"

namespace tapvane::platform::linux_desktop {

namespace {

constexpr const char* kNotice =
    "Tapvanix 在这个 GNOME 桌面上无法直接使用全局热键：GNOME 48 之前的桌面门户没有全局快捷键接口"
    "（GlobalShortcuts），在其他程序中按下的热键传不到 Tapvanix。Tapvanix 可以在你同意后把列表中的"
    "热键登记为 GNOME 的自定义快捷键，由 GNOME 在按下时通知 Tapvanix（每次启动时询问）。点击和文字"
    "通过远程桌面门户发送：启动时桌面会询问，请打开“允许远程交互”再点“共享”。";

constexpr const char* kNoShortcutSettings =
    "Tapvanix 在这个 GNOME 桌面上无法使用全局热键：GNOME 48 之前的桌面门户没有全局快捷键接口"
    "（GlobalShortcuts），这里也没有 GNOME 的快捷键设置，在其他程序中按下的热键传不到 Tapvanix。"
    "点击和文字通过远程桌面门户发送：启动时桌面会询问，请打开“允许远程交互”再点“共享”。";

constexpr const char* kOffer =
    "要让列表中的热键在其他程序中也能使用吗？\n\n"
    "Tapvanix 会把这些热键登记为 GNOME 的自定义快捷键（设置 → 键盘 → 自定义快捷键，名称以"
    "“Tapvanix”开头）：按下时 GNOME 运行 Tapvanix，由正在运行的 Tapvanix 点击。列表改变时快捷键"
    "随之改变，Tapvanix 退出时全部移除。下次启动时会再次询问。";

// This copy's own name for its shortcuts: the program that runs them, with the user.
std::string executablePath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

constexpr const char* kInputRefused =
    "Tapvanix 无法发送点击和文字：桌面没有允许远程交互（询问窗口中的“允许远程交互”需要打开）。"
    "请重新启动 Tapvanix 并在询问中允许。";

constexpr const char* kInputClosed =
    "Tapvanix 无法再发送点击和文字：桌面结束了远程桌面会话。请重新启动 Tapvanix。";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

class GnomeDesktop final : public Desktop, PortalBasics {
  public:
    explicit GnomeDesktop(std::unique_ptr<portal::PortalBus> bus)
        : bus_(std::move(bus)),
          // The hotkeys are GNOME custom shortcuts running this program, which hands each press
          // in through the one-program guard (pressFromCommand); written once the user agreed.
          shortcuts_(executablePath(), instanceKey(executablePath(), std::to_string(getuid()))),
          hotkeys_(shortcuts_),
          // GNOME takes a motion's position relative to its stream, as documented.
          input_(*bus_, portal::PortalInput::Options{{}, true}) {
        input_.onStateChanged([this] { inputChanged(); });
        // Asked once, at the start: every session shows GNOME's consent dialog.
        input_.start();
    }

    // The shortcuts go with the program: GNOME would run it for nothing afterwards.
    ~GnomeDesktop() override { hotkeys_.withdraw(); }

    KeyState& keys() override { return hotkeys_; }
    Pointer& pointer() override { return input_; }
    KeySender& sender() override { return input_; }
    Sound& sound() override { return *this; }
    Clock& clock() override { return *this; }
    Windows& windows() override { return *this; }
    OwnWindows& ownWindows() override { return own_; }

    int wakeFd() const override { return bus_->fd(); }
    void processEvents() override {
        if (!bus_->processEvents()) {
            if (lost_) {
                std::function<void()> lost = std::move(lost_);
                lost();
            }
            std::exit(1);
        }
    }

    std::string notice() const override {
        return gnome::CustomKeybindings::available() ? kNotice : kNoShortcutSettings;
    }
    std::string offer() const override {
        return gnome::CustomKeybindings::available() ? kOffer : "";
    }
    void offerAnswered(bool yes) override {
        hotkeys_.allowWriting(yes);
        if (!yes) {
            hotkeys_.withdraw();  // what an earlier start could not take away
        } else if (!hotkeys_.problem().empty()) {
            std::fprintf(stderr, "Tapvanix: %s\n", hotkeys_.problem().c_str());
        }
    }
    bool pressFromCommand(std::string_view token) override { return hotkeys_.press(token); }

    void onConnectionLost(std::function<void()> lost) override { lost_ = std::move(lost); }
    void mainWindowShown(bool shown) override { hotkeys_.setMainWindowShown(shown); }
    void keyFromOwnWindow(int vk, PressModifiers mods, bool down) override {
        hotkeys_.keyFromWindow(vk, mods, down);
    }

  private:
    // The consent dialog's switch is off at first: the likeliest answer is a session without
    // the keyboard and the pointer, which the user is told, once per start; and what was
    // granted goes to the log.
    void inputChanged() {
        const portal::PortalInput::State state = input_.state();
        if (state == portal::PortalInput::State::Ready) {
            std::fprintf(stderr, "Tapvanix: remote input granted, %zu monitor(s)\n",
                         input_.streams().size());
        } else if (state == portal::PortalInput::State::Failed) {
            std::fprintf(stderr, "Tapvanix: %s\n(%s)\n", kInputRefused, input_.problem().c_str());
        } else if (state == portal::PortalInput::State::Closed) {
            std::fprintf(stderr, "Tapvanix: %s\n(%s)\n", kInputClosed, input_.problem().c_str());
        }
    }

    std::unique_ptr<portal::PortalBus> bus_;
    gnome::CustomKeybindings shortcuts_;
    gnome::PressHotkeys hotkeys_;
    portal::PortalInput input_;
    NoOwnWindowOperations own_;
    std::function<void()> lost_;
};

}  // namespace

bool gnomeOffered() {
    return portalOffered() && environment("DISPLAY").empty();
}

std::unique_ptr<Desktop> openGnomeDesktop(std::string* whyNot) {
    (void)whyNot;
    std::string error;
    std::unique_ptr<portal::PortalBus> bus = portal::PortalBus::open(&error);
    if (!bus || bus->version("org.freedesktop.portal.GlobalShortcuts") != 0 ||
        bus->version("org.freedesktop.portal.RemoteDesktop") == 0) {
        return nullptr;
    }
    return std::make_unique<GnomeDesktop>(std::move(bus));
}

}  // namespace tapvane::platform::linux_desktop
