#pragma once

// What the desktops reached through the portals (KDE Plasma, GNOME) have alike: the portals give
// no sound, no other program's windows and no say over the program's own windows beyond what
// the toolkit does, so the sound is the terminal's bell, the clock the steady one, and the
// window operations do nothing.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "platform/desktop.h"
#include "platform/platform.h"

namespace tapvane::platform::linux_desktop {

class NoOwnWindowOperations final : public OwnWindows {
  public:
    void keepAbove(const OwnWindow&, bool) override {}
    void keepAboveWhenShown(const OwnWindow&, bool) override {}
    std::optional<Point> origin(const OwnWindow&) override { return std::nullopt; }
    void tieToOwner(const OwnWindow&, const OwnWindow&) override {}
};

class PortalBasics : public Sound, public Clock, public Windows {
  public:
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
};

}  // namespace tapvane::platform::linux_desktop
