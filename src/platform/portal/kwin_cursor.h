#pragma once

// Where the pointer really is on KDE Plasma, which no portal tells: KWin runs scripts the user's
// programs load over D-Bus (org.kde.KWin /Scripting), and a script reads workspace.cursorPos.
// Each reading loads a one-line script that calls this connection back with the position and
// a token naming the reading, runs it, waits for the call, and unloads the script. Beside the
// readings it can follow the pointer: a declarative script of KWin's polls the position ten
// times a second and calls back when it changed.
//
// It has a connection to the session bus of its own, so that waiting for the answer runs no
// other callback of the program's.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <systemd/sd-bus.h>

#include "platform/platform.h"

namespace tapvane::platform::portal {

class KWinCursor {
  public:
    // nullptr where the session bus has no KWin with its scripting interface, or there is no
    // runtime folder ($XDG_RUNTIME_DIR) for the script file.
    static std::unique_ptr<KWinCursor> open();
    // Unloads the script if a reading left it and removes the file.
    ~KWinCursor();
    KWinCursor(const KWinCursor&) = delete;
    KWinCursor& operator=(const KWinCursor&) = delete;

    // The pointer's position in the desktop's coordinates; nullopt when KWin did not answer
    // within a second.
    std::optional<Point> read();

    // Starts following the pointer; false where KWin did not take the script (Plasma 6 has
    // another QML module). The position comes through processEvents.
    bool follow();
    // Readable when a call came: then call processEvents, which never blocks.
    int fd() const;
    void processEvents();
    // The position the following reported last (or a reading read); nullopt before any.
    std::optional<Point> latest() const { return latest_; }
    // Runs from processEvents when the followed position changed.
    void onMoved(std::function<void()> moved) { moved_ = std::move(moved); }

  private:
    KWinCursor() = default;
    static int onCall(sd_bus_message* m, void* userdata, sd_bus_error* error);
    bool scripting(const char* method, const char* types, const std::string& a,
                   const std::string& b, std::int32_t* id);
    bool run(std::int32_t id);
    // Handles the calls that come until `done` holds, at most a second; false when it did not.
    bool waitFor(const std::function<bool()>& done);

    sd_bus* bus_ = nullptr;
    sd_bus_slot* object_ = nullptr;
    std::string unique_;
    std::string file_;
    std::string plugin_;
    std::uint64_t readings_ = 0;
    std::string awaited_;
    std::optional<Point> answer_;
    std::optional<Point> latest_;
    std::string followFile_;
    bool following_ = false;
    bool movedPending_ = false;
    std::function<void()> moved_;
};

}  // namespace tapvane::platform::portal
