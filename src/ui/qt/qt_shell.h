#pragma once

#include <string>

#include "platform/platform.h"

namespace tapvane::qtui {

// The desktop services that Qt provides: the browser, freedesktop.org shortcuts and the
// clipboard.
class QtShell : public platform::Shell {
  public:
    // `iconPath` goes into the shortcuts' Icon key; empty for none.
    explicit QtShell(std::string iconPath = {}) : iconPath_(std::move(iconPath)) {}

    // Only http and https addresses are opened: nothing the settings file holds can make the
    // desktop run a program or open a local file.
    bool openUrl(const std::string& url) override;
    platform::ShortcutResult createShortcut(platform::ShortcutPlace place, const std::string& name,
                        const std::string& target) override;
    bool setClipboardText(const std::string& text) override;

  private:
    std::string iconPath_;
};

}  // namespace tapvane::qtui
