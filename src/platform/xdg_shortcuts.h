#pragma once

// Shortcuts on a freedesktop.org desktop: a "Tapvanix.desktop" entry in the user's desktop
// folder, or in the autostart folder so the program starts with the session.

#include <optional>
#include <string>

#include "platform/platform.h"

namespace tapvane::platform {

struct XdgPlaces {
    std::string home;        // $HOME
    std::string configHome;  // $XDG_CONFIG_HOME, or empty for ~/.config
    // The folders the places resolve to.
    std::string configDir() const;
    std::string desktopDir() const;    // XDG_DESKTOP_DIR from user-dirs.dirs, else ~/Desktop
    std::string autostartDir() const;  // <config>/autostart
    static XdgPlaces fromEnvironment();
};

// The text of a desktop entry that starts `target` in its own folder. The path is quoted for
// the Exec key, so blanks, quotes, "$", "%", backslashes, tabs and line breaks in it start
// nothing but the program, and every value keeps to its line. Nothing when a text is not UTF-8
// or holds a control character other than a tab or a line break: a desktop entry cannot hold
// those.
std::optional<std::string> desktopEntryText(const std::string& name, const std::string& target,
                                            const std::string& icon);

// Writes `<folder>/<name>.desktop` (creating the folder), marked executable as desktops want
// for launchers.
ShortcutResult writeDesktopEntry(const std::string& folder, const std::string& name,
                                 const std::string& target, const std::string& icon);

}  // namespace tapvane::platform
