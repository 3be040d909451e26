#pragma once

// Global hotkeys on sway: the chords the core listens for become compositor bindings made at
// run time through the IPC socket, each running `nop` with the program's mark, and the
// binding events the compositor sends back are the key state.
//
// For every chord, a press binding (Ctrl+F3) and, for its key, release bindings under every
// Ctrl/Shift combination (the compositor picks the release binding when the key goes down and
// runs it when it comes up). The compositor repeats a held key's press binding at the
// keyboard's repeat rate and drops both the repeats and the pending release once another key
// goes down; a held key therefore stays down until its release or until its repeats stop.
//
// Every binding made is written to a small state file in the runtime folder (one file per
// process, naming the compositor's socket); the bindings are removed when the object ends or
// removeAllBindingsOnSignal runs, and a later start removes those of a process that ended
// without it (killed) and deletes its file.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/un.h>

#include "platform/key_readings.h"
#include "platform/platform.h"
#include "platform/sway/sway_ipc.h"

namespace tapvane::platform::sway {

class SwayHotkeys final : public ReadingsKeyState {
  public:
    struct Options {
        // The compositor's socket; "" takes $SWAYSOCK, else $I3SOCK.
        std::string socketPath;
        // Where the state files go; "" takes $XDG_RUNTIME_DIR, else the socket's folder.
        std::string stateFolder;
        // A held key whose repeats stop counts as released (see above). Tests of the release
        // binding itself turn this off.
        bool endSilentKeys = true;
    };

    // Connects and subscribes to binding events, then removes the stale bindings of earlier
    // runs. nullptr with `error` set when there is no compositor to talk to.
    static std::unique_ptr<SwayHotkeys> open(const Options& options, std::string* error);
    // Removes every binding it made.
    ~SwayHotkeys() override;
    SwayHotkeys(const SwayHotkeys&) = delete;
    SwayHotkeys& operator=(const SwayHotkeys&) = delete;

    // Readable when binding events wait: then call processEvents.
    int fd() const;
    // Reads every waiting event, and calls the key-activity function once when a key went
    // down. False once the compositor has closed the connection (it quit).
    bool processEvents();

    // F12 and F11 (take the cursor position) are bound only while the main window is shown:
    // hidden in the tray, the program leaves them to other programs. Esc is never bound: it is
    // a key of the program's own window only. Everything else told is bound as told.
    void setMainWindowShown(bool shown);

    // A key of the program's own window (Esc above all), as its front end receives it: counts as
    // a key of the desktop, pressed with `mods` and down until the front end reports it up.
    void keyFromWindow(int vk, PressModifiers mods, bool down);

    // Removes every binding now (the program ends). Nothing is bound again after it.
    void removeAllBindings();
    // The same from a signal handler: only async-signal-safe calls (a new connection, one
    // write, the state file's unlink), over a message prepared whenever the bindings change.
    void removeAllBindingsOnSignal() noexcept;

    // The bindings held now, as bindsym takes them ("Ctrl+F3", "--release Ctrl+F3"), sorted.
    std::vector<std::string> bindings() const;
    // The state file of this process.
    const std::string& stateFile() const { return statePath_; }
    // What the compositor refused last ("" when nothing was refused), for the message.
    const std::string& lastError() const { return lastError_; }

    // KeyState
    void refresh() override;
    void onKeyActivity(std::function<void()> wake) override { wake_ = std::move(wake); }
    void listenFor(const std::vector<Chord>& chords) override;

  private:
    using Clock = std::chrono::steady_clock;
    struct Held {
        PressModifiers mods;
        Clock::time_point lastSeen;
        bool repeating = false;  // a repeat arrived since the press
    };

    SwayHotkeys() = default;
    // Binds and unbinds until the compositor holds exactly what the told chords want now.
    void apply();
    // Runs the commands joined in one message; false when the reply did not come.
    bool run(const std::vector<std::string>& commands, std::vector<bool>* ok = nullptr);
    void removeStale();
    void writeState();
    void prepareEndMessage();
    // Reads the waiting events into the key state; `pressed` when a key went down.
    bool readEvents(bool& pressed);
    // A binding event of the program's; true for a new press.
    bool keyEvent(const std::string& command);
    void expireSilentKeys();

    std::unique_ptr<IpcConnection> commands_;
    std::unique_ptr<IpcConnection> events_;
    std::string socketPath_;
    std::string stateFolder_;
    std::string statePath_;
    std::string mark_;  // "tapvane:<pid>"
    std::vector<Chord> chords_;
    bool mainShown_ = true;
    bool ended_ = false;
    // bindsym arguments -> the command bound to them
    std::map<std::string, std::string> bound_;
    std::string lastError_;

    // The keyboard's auto-repeat, which tells a held key from one whose release was lost.
    std::chrono::milliseconds repeatDelay_{600};
    std::chrono::milliseconds repeatInterval_{40};
    bool repeats_ = true;
    bool endSilentKeys_ = true;

    std::map<int, Held> held_;
    std::function<void()> wake_;

    // For removeAllBindingsOnSignal: the socket's address, the framed unbind message (two
    // buffers, the one in use named by the index) and the state file's path.
    sockaddr_un address_{};
    std::string endMessage_[2];
    std::atomic<int> endIndex_{0};
};

}  // namespace tapvane::platform::sway
