#pragma once

// The platform on Windows: global key state, the cursor and injected input through the Win32
// API, other programs' windows, the shell and WinHTTP.
//
// Create it and call it on the user-interface thread, the one that runs the message loop. It
// owns a message-only window on that thread: key activity and pointer motion from anywhere on
// the desktop (raw input) and the answers of network requests arrive there as messages, so they
// reach the core from the message loop and never from another thread.

#include <array>
#include <bitset>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace tapvane::platform::win32 {

class Win32Platform final : public KeyState,
                            public Pointer,
                            public KeySender,
                            public Sound,
                            public Clock,
                            public Windows,
                            public Shell,
                            public Network {
  public:
    Win32Platform();
    ~Win32Platform() override;
    Win32Platform(const Win32Platform&) = delete;
    Win32Platform& operator=(const Win32Platform&) = delete;

    Platform& platform() { return platform_; }

    // Puts the shortcuts for `place` into `folder` (UTF-8) instead of the user's Desktop or
    // Startup folder; an empty folder goes back to the user's.
    void setShortcutFolder(ShortcutPlace place, const std::string& folder);
    // The folder createShortcut uses for `place`, UTF-8; empty when Windows cannot say.
    std::string shortcutFolder(ShortcutPlace place) const;

    // KeyState
    void refresh() override;
    bool isDown(int vk) const override;
    bool wentDown(int vk) const override;
    PressModifiers modifiersAtPress(int vk) const override;
    bool anyDown() const override;
    void onKeyActivity(std::function<void()> wake) override;
    // Pointer
    Point position() override;
    void moveTo(Point p) override;
    void press(Button b) override;
    void release(Button b) override;
    bool onPointerMotion(std::function<void()> moved) override;
    // KeySender
    void send(const std::vector<KeyStroke>& strokes) override;
    // Sends the releases of the side-specific Shift, Ctrl, Alt and Windows keys the user
    // holds; pressed again afterwards unless the raw input told of the user's release.
    void releaseHeldModifiers() override;
    void restoreHeldModifiers() override;
    // Sound
    void beep(int frequencyHz, int durationMs) override;
    // Clock
    void sleep(int ms) override;
    std::int64_t nowMs() override;
    // Windows
    std::optional<WindowId> findByTitle(const std::string& title) override;
    bool requestClose(WindowId window) override;
    // Shell
    bool openUrl(const std::string& url) override;
    ShortcutResult createShortcut(ShortcutPlace place, const std::string& name,
                        const std::string& target) override;
    bool setClipboardText(const std::string& text) override;
    // Network
    void httpGet(const std::string& url, int timeoutMs,
                 std::function<void(const HttpResult&)> done) override;

  private:
    struct Impl;

    Platform platform_;
    std::unique_ptr<Impl> impl_;
    std::bitset<256> down_;
    std::bitset<256> pressed_;
    std::array<PressModifiers, 256> pressedMods_{};
};

// True when the window in the foreground belongs to a process that runs with a higher integrity
// level than this one (typically an elevated program while this one is not). Windows drops the
// clicks and keys this program injects into such a window without telling anyone, so the user
// interface can say why nothing happens.
bool foregroundWindowOutranksUs();

}  // namespace tapvane::platform::win32
