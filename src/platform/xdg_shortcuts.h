#pragma once

// Shortcuts on a freedesktop.org desktop: a "Tapvanix.desktop" entry in the user's desktop
// folder, or in the autostart folder so the program starts with the session.

#include <string>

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
// the Exec key, so blanks, quotes, "$", "%" and backslashes in it start nothing but the program.
std::string desktopEntryText(const std::string& name, const std::string& target,
                             const std::string& icon);

// Writes `<folder>/<name>.desktop` (creating the folder), marked executable as desktops want
// for launchers. False when it could not be written.
bool writeDesktopEntry(const std::string& folder, const std::string& name,
                       const std::string& target, const std::string& icon);

}  // namespace tapvane::platform
