#pragma once

// The program's hotkeys as custom keyboard shortcuts of GNOME's settings daemon (what the user
// sees in Settings, Keyboard, Custom Shortcuts). GNOME before 48 has no GlobalShortcuts portal
// and lets no program read the keyboard; it runs a command for such a shortcut instead. Each
// chord becomes one shortcut that runs the program with "--press <token>", and the program that
// runs takes the press through its one-program guard.
//
// The shortcuts live in GSettings: the list `custom-keybindings` of
// org.gnome.settings-daemon.plugins.media-keys names the paths of the entries, and each entry
// (schema org.gnome.settings-daemon.plugins.media-keys.custom-keybinding at its path) has a name,
// a command and a binding. The program's entries are told from the user's own by their path
// ("tapvanix-<owner>-<token>/"): only those are ever written or removed, and the others keep
// their places in the list.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tapvane::platform::gnome {

// A chord as the token of a press: the virtual key, then ':' and c and s for Ctrl and Shift
// ("114:c" is Ctrl+F3, "65" is A).
std::string pressToken(const Chord& chord);
// The chord of a token; nothing for one that names none.
std::optional<Chord> chordOfToken(std::string_view token);

// A chord as a GTK accelerator ("<Control><Shift>F3"); "" when its key has no name.
std::string accelerator(const Chord& chord);

// The command line of a chord's shortcut: the program, "--press" and the token, quoted for
// GNOME's reading of a command line (a shell's quoting; no shell runs it), so any path starts
// the program and nothing else.
std::string pressCommand(const std::string& program, const Chord& chord);

class CustomKeybindings {
  public:
    // `program` is what the shortcuts run; `owner` names this program's entries apart from
    // another copy's (letters and digits).
    CustomKeybindings(std::string program, std::string owner);

    // Whether the session has GNOME's shortcut settings (the schemas are installed).
    static bool available();

    // Makes the program's shortcuts exactly these chords (those whose key has a name); the
    // entries of others are left as they are. False, with problem() set, when GSettings
    // refused.
    bool set(const std::vector<Chord>& chords);
    // The chords of the program's shortcuts as the settings hold them now.
    std::vector<Chord> current() const;
    const std::string& problem() const { return problem_; }

    // The settings path of a chord's entry.
    std::string entryPath(const Chord& chord) const;

  private:
    std::string program_;
    std::string owner_;
    std::string problem_;
};

}  // namespace tapvane::platform::gnome
