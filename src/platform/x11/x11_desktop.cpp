/*
 * Presents one X11Platform object as the Desktop a front end works with. The interface getters
 * return references to that same object, so keys, pointer, typing and windows share its
 * connections and state. openDesktop builds the wrapper only around a backend that opened, which
 * is why the methods use the pointer without a null check.
 */
#include "platform/x11/x11_desktop.h"

#include <utility>

#include "platform/x11/x11_platform.h"

namespace tapvane::platform::x11 {

namespace {

class X11Desktop final : public Desktop {
  public:
    explicit X11Desktop(std::unique_ptr<X11Platform> x11) : x11_(std::move(x11)) {}

    // This and the references below are valid only while this object lives, as it owns the
    // backend.
    KeyState& keys() override { return *x11_; }
    Pointer& pointer() override { return *x11_; }
    KeySender& sender() override { return *x11_; }
    Sound& sound() override { return *x11_; }
    Clock& clock() override { return *x11_; }
    Windows& windows() override { return *x11_; }
    OwnWindows& ownWindows() override { return *x11_; }

    int wakeFd() const override { return x11_->connectionFd(); }
    void processEvents() override { x11_->processEvents(); }

    std::string notice() const override {
        if (x11_->isXWayland()) {
            return "Tapvanix 正在 XWayland 上运行。这个 Wayland 桌面不让程序听到其他程序里按下的热键，"
                   "也不让它点击或输入到其他程序的窗口，所以在这里热键只在 X11 程序的窗口有焦点时"
                   "有效，点击和文字也只能到达 X11 程序。X11 图形会话和 sway 上一切照常。";
        }
        return {};
    }

    void onConnectionLost(std::function<void()> lost) override {
        // The callback is kept per process, not per desktop: setting it again replaces the earlier
        // one.
        X11Platform::onConnectionLost(std::move(lost));
    }

  private:
    std::unique_ptr<X11Platform> x11_;
};

}  // namespace

std::unique_ptr<Desktop> openDesktop(std::string* whyNot) {
    std::unique_ptr<X11Platform> x11 = X11Platform::open(whyNot);
    if (!x11) {
        return nullptr;
    }
    return std::make_unique<X11Desktop>(std::move(x11));
}

}  // namespace tapvane::platform::x11
