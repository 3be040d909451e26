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
#include "model/position_line.h"
#include "model/utf8.h"
#include "platform/linux/portal_basics.h"
#include "platform/portal/desktop_clipboard.h"
#include "platform/portal/kwin_cursor.h"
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

// A chord as the list names it ("Ctrl+F3", "Shift+PageUp").
std::string chordName(const Chord& chord) {
    std::string key;
    for (const KeyEntry& e : makeDkey()) {
        if (e.code == chord.vk) {
            key = e.name;
        }
    }
    if (chord.vk == vk::kF11 || chord.vk == vk::kF12) {
        key = chord.vk == vk::kF11 ? "F11" : "F12";
    }
    if (key.empty()) {
        key = "#" + std::to_string(chord.vk);
    }
    return hotkeyName(chord.ctrl, chord.shift, key);
}

// What the desktop did not give of the hotkeys, for the user; "" when it gave all it was asked.
std::string hotkeysNotice(const portal::PortalHotkeys& hotkeys) {
    const std::vector<Chord> missing = hotkeys.unbound();
    if (missing.empty()) {
        return {};
    }
    if (!hotkeys.problem().empty()) {
        return "桌面没有给 Tapvanix 注册热键（" + hotkeys.problem() +
               "），列表里的热键按下时不会点击。列表中的位置都保留着；"
               "下次更改热键时会再向桌面申请。";
    }
    std::string names;
    for (const Chord& c : missing) {
        names += (names.empty() ? "" : "、") + chordName(c);
    }
    return "以下热键没有注册成功，按下时不会点击：" + names +
           "。\n\n这些按键已被桌面或其他程序占用。可以给这些位置换一个热键，或在系统设置的“快捷键”"
           "里把按键让出来；列表中的位置都保留着。";
}

// What the portals do not give: the desktop's own windows are out of reach, and the keep-on-top
// and opacity requests are the toolkit's own.
// The pointer: moved and clicked through the remote input, read through KWin where it runs
// (nothing else tells a program where the pointer is), and followed there where KWin takes the
// following script. The position is the latest of those set, read and followed.
class PortalPointer final : public Pointer {
  public:
    PortalPointer(portal::PortalInput& input, std::unique_ptr<portal::KWinCursor> cursor)
        : input_(input), cursor_(std::move(cursor)) {
        if (cursor_ && cursor_->follow()) {
            following_ = true;
            cursor_->onMoved([this] {
                position_ = *cursor_->latest();
                if (moved_) {
                    moved_();
                }
            });
            position_ = cursor_->latest().value_or(position_);
        }
    }
    bool reads() const { return cursor_ != nullptr; }
    bool follows() const { return following_; }
    // The descriptor of the following's connection (-1 without it), and its reading.
    int fd() const { return following_ ? cursor_->fd() : -1; }
    void processEvents() {
        if (following_) {
            cursor_->processEvents();
        }
    }

    Point position() override { return position_; }
    bool onPointerMotion(std::function<void()> moved) override {
        moved_ = std::move(moved);
        return following_;
    }
    std::optional<Point> readNow() override {
        if (!cursor_) {
            return std::nullopt;
        }
        const std::optional<Point> now = cursor_->read();
        if (now) {
            position_ = *now;
        }
        return now;
    }
    void moveTo(Point p) override {
        input_.moveTo(p);
        position_ = p;
    }
    void press(Button b) override { input_.press(b); }
    void release(Button b) override { input_.release(b); }

  private:
    portal::PortalInput& input_;
    std::unique_ptr<portal::KWinCursor> cursor_;
    bool following_ = false;
    Point position_;
    std::function<void()> moved_;
};

class PortalDesktop final : public Desktop, PortalBasics {
  public:
    PortalDesktop(std::unique_ptr<portal::PortalBus> bus)
        : bus_(std::move(bus)),
          hotkeys_(*bus_, portal::PortalHotkeys::Options{"tapvane", isKde()}),
          input_(*bus_, portal::PortalInput::Options{{}, !isKde()}),
          pointer_(input_, isKde() ? portal::KWinCursor::open() : nullptr),
          clipboard_(portal::DesktopClipboard::open()) {
        // One descriptor to wake on: the portals' connection, the pointer's where it follows,
        // and the clipboard's.
        wake_ = epoll_create1(EPOLL_CLOEXEC);
        watch(bus_->fd());
        if (pointer_.fd() >= 0) {
            watch(pointer_.fd());
        }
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
        hotkeys_.onChange([this] { hotkeysChanged(); });
    }
    ~PortalDesktop() override {
        if (wake_ >= 0) {
            close(wake_);
        }
    }

    KeyState& keys() override { return hotkeys_; }
    Pointer& pointer() override { return pointer_; }
    KeySender& sender() override { return sender_; }
    Sound& sound() override { return *this; }
    Clock& clock() override { return *this; }
    Windows& windows() override { return *this; }
    OwnWindows& ownWindows() override { return own_; }

    int wakeFd() const override { return wake_ >= 0 ? wake_ : bus_->fd(); }
    void processEvents() override {
        pointer_.processEvents();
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
        return std::string(
                   "Tapvanix 正在通过桌面门户（portal）运行：热键由桌面注册，点击和文字通过远程桌面"
                   "接口发送。") +
               (clipboard_ && clipboard_->canSetClipboard()
                    ? "当前键盘布局里没有的字符（如中文）通过剪贴板粘贴（Ctrl+"
                      "V），之后剪贴板恢复原样；"
                    : "这里无法设置剪贴板，当前键盘布局里没有的字符（如中文）无法输入，会被跳过"
                      "；") +
               (pointer_.reads()
                    ? (pointer_.follows()
                           ? "“当前位置”由 KWin 每秒报告十次，记录位置（F12、F11、列表菜单）时"
                             "读取指针所在处；"
                           : "“当前位置”在记录位置（F12、F11、列表菜单）时读取指针所在处，其余时候"
                             "显示上次读取或点击的位置；")
                    : "这个桌面不告诉程序指针在哪里：“当前位置”和记录的位置都是"
                      "最后一次点击的位置；") +
               "关闭其他程序的窗口和窗口置顶在这里不可用。";
    }

    void onConnectionLost(std::function<void()> lost) override { lost_ = std::move(lost); }
    void onNotice(std::function<void(const std::string&)> tell) override {
        tell_ = std::move(tell);
        if (tell_ && !told_.empty()) {
            tell_(told_);
        }
    }
    void mainWindowShown(bool shown) override { hotkeys_.setMainWindowShown(shown); }
    void keyFromOwnWindow(int vk, PressModifiers mods, bool down) override {
        hotkeys_.keyFromWindow(vk, mods, down);
    }

  private:
    // Once the desktop has answered a change of the hotkeys: the user hears of those it did not
    // give, each set once (the same answer again, after another change, says nothing new).
    void hotkeysChanged() {
        if (hotkeys_.settling()) {
            return;
        }
        std::string text = hotkeysNotice(hotkeys_);
        if (text == told_) {
            return;
        }
        told_ = std::move(text);
        if (tell_ && !told_.empty()) {
            tell_(told_);
        }
    }

    void watch(int fd) {
        if (wake_ < 0) {
            return;  // no epoll: the bus's descriptor alone wakes the program
        }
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

    // What no route typed is told once, as the hotkeys the desktop did not give are.
    void tellUnsent() {
        if (toldUnsent_ || input_.unsent().empty()) {
            return;
        }
        toldUnsent_ = true;
        std::string chars;
        for (const KeyStroke& s : input_.unsent()) {
            if (const auto* c = std::get_if<char32_t>(&s.key)) {
                appendUtf8(chars, *c);
            }
        }
        const std::string text = "以下字符无法输入，已跳过（此后不再提示）：" + chars;
        if (tell_) {
            tell_(text);
        } else {
            std::fprintf(stderr, "Tapvanix: %s\n", text.c_str());
        }
    }

    std::unique_ptr<portal::PortalBus> bus_;
    portal::PortalHotkeys hotkeys_;
    portal::PortalInput input_;
    PortalPointer pointer_;
    std::unique_ptr<portal::DesktopClipboard> clipboard_;
    Sender sender_{*this};
    bool toldUnsent_ = false;
    NoOwnWindowOperations own_;
    std::function<void()> lost_;
    std::function<void(const std::string&)> tell_;
    std::string told_;
    int wake_ = -1;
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
