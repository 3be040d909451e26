#pragma once

// Clicks and keys through the RemoteDesktop portal, with a ScreenCast session for the monitors:
// the portal takes an absolute pointer position only within a stream, so the session selects
// every monitor and a point is sent to the stream of the monitor that holds it.
//
// The session is made once at start (the consent is asked then, not at the first hotkey):
// CreateSession, SelectDevices (keyboard and pointer), ScreenCast.SelectSources (every monitor),
// Start. Where RemoteDesktop is version 2 or later the portal may remember the consent:
// SelectDevices asks for it to be kept until revoked (persist_mode 2) and passes the token
// Start gave last time, kept in a small file, so that the user is asked once.
//
// Typing goes key by key as keysyms. A desktop types a keysym only when the current keymap has
// it; a check for that can be set (setTypeable), and the characters it refuses are not sent but
// kept for another route (unsent()).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/key_sequence.h"
#include "platform/platform.h"
#include "platform/portal/portal_bus.h"

namespace tapvane::platform::portal {

// One monitor as a ScreenCast stream: the PipeWire node and its place on the desktop.
struct Stream {
    std::uint32_t node = 0;
    Point position;
    int width = 0;
    int height = 0;
    bool operator==(const Stream&) const = default;
};

class PortalInput final : public Pointer, public KeySender {
  public:
    struct Options {
        // Where the consent's token is kept: "" takes $XDG_STATE_HOME/tapvanix, else
        // ~/.local/state/tapvanix.
        std::string stateFolder;
        // Whether the portal takes a motion's position relative to its stream, as documented
        // (GNOME); KDE takes the desktop's own coordinates with the stream.
        bool streamRelative = true;
    };
    enum class State { Starting, Ready, Failed, Closed };

    // The bus outlives the input.
    PortalInput(PortalBus& bus, Options options);
    // Closes the session.
    ~PortalInput() override;
    PortalInput(const PortalInput&) = delete;
    PortalInput& operator=(const PortalInput&) = delete;

    // Asks for the session; the answer comes through processEvents of the bus (onStateChanged).
    void start();
    State state() const { return state_; }
    // Why the session is not there, for the user; "" when nothing went wrong.
    const std::string& problem() const { return problem_; }
    // Runs when the state changed (ready, refused, closed by the desktop).
    void onStateChanged(std::function<void()> changed) { changed_ = std::move(changed); }
    const std::vector<Stream>& streams() const { return streams_; }
    // The file the consent's token is kept in.
    const std::string& tokenFile() const { return tokenFile_; }

    // A check whether the desktop's keymap types a keysym; unset, every keysym is taken.
    void setTypeable(std::function<bool(std::uint32_t keysym)> typeable) {
        typeable_ = std::move(typeable);
    }
    // The strokes of the latest send() that were not sent because the keymap cannot type them,
    // in order, for a route of their own (the clipboard).
    const std::vector<KeyStroke>& unsent() const { return unsent_; }

    // The stream of the monitor holding `p`, and `p` as that stream's portal takes it.
    std::optional<std::pair<Stream, Point>> place(Point p) const;

    // Pointer: the position is the last one set (the portal reads none).
    Point position() override { return position_; }
    void moveTo(Point p) override;
    void press(Button b) override;
    void release(Button b) override;

    // KeySender
    void send(const std::vector<KeyStroke>& strokes) override;
    // The portal's keyboard has no part in the user's held modifiers: nothing to do.
    void releaseHeldModifiers() override {}
    void restoreHeldModifiers() override {}

  private:
    void selectDevices();
    void selectSources();
    void startSession();
    void fail(const std::string& why);
    void changed();
    void keysym(std::uint32_t sym, bool down);
    void notify(const char* method, const std::function<int(sd_bus_message*)>& args);
    std::string readToken() const;
    void writeToken(const std::string& token) const;

    PortalBus& bus_;
    Options options_;
    std::uint32_t version_ = 0;
    std::string tokenFile_;
    State state_ = State::Starting;
    std::string problem_;
    std::string session_;
    int closedSub_ = 0;
    std::vector<Stream> streams_;
    Point position_;
    std::function<void()> changed_;
    std::function<bool(std::uint32_t)> typeable_;
    std::vector<KeyStroke> unsent_;
};

}  // namespace tapvane::platform::portal
