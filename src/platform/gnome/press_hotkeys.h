#pragma once

// Global hotkeys on GNOME before its GlobalShortcuts portal: the chords the core listens for
// are kept as GNOME custom shortcuts (CustomKeybindings) that run the program with --press, and
// each press the running program takes through its one-program guard is a tap of the chord in
// the key state. GNOME runs the command on the key's press only, so a held key does not repeat
// and a press is down in one reading.
//
// F12 and F11 are claimed only while the main window is shown, and Esc never (a key of the
// program's own window, handed in through keyFromWindow), as with the other desktops that bind
// keys. Nothing is written until writing is allowed (the user agreed): until then the presses
// that come are still taken, from shortcuts the user made.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gnome/gnome_keybindings.h"
#include "platform/key_readings.h"
#include "platform/platform.h"

namespace tapvane::platform::gnome {

class PressHotkeys final : public ReadingsKeyState {
  public:
    // The shortcuts outlive the hotkeys.
    explicit PressHotkeys(CustomKeybindings& shortcuts);

    // Whether the shortcuts may be written; allowing writes the set, forbidding takes the
    // program's shortcuts away.
    void allowWriting(bool allowed);
    bool writingAllowed() const { return writing_; }
    // Takes the program's shortcuts away (the program ends: GNOME would run it for nothing).
    void withdraw();

    void setMainWindowShown(bool shown);
    void keyFromWindow(int vk, PressModifiers mods, bool down);
    // A press from the guard; false for a token that names no chord listened for.
    bool press(std::string_view token);

    // Why the shortcuts are not there, for the user; "" while nothing went wrong.
    const std::string& problem() const { return shortcuts_.problem(); }
    // The chords the shortcuts should hold now.
    std::vector<Chord> wanted() const;

    // KeyState
    void refresh() override;
    void onKeyActivity(std::function<void()> wake) override { wake_ = std::move(wake); }
    void listenFor(const std::vector<Chord>& chords) override;

  private:
    void apply();

    CustomKeybindings& shortcuts_;
    bool writing_ = false;
    bool mainShown_ = true;
    std::vector<Chord> chords_;
    std::vector<Chord> written_;
    bool everWritten_ = false;
    std::map<int, PressModifiers> held_;  // Esc in the program's window
    std::function<void()> wake_;
};

}  // namespace tapvane::platform::gnome
