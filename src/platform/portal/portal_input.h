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
// it; a check for that can be set (setTypeable). The characters it refuses go, run by run in
// their place in the text, through the clipboard where one is given (setClipboard): put there,
// pasted with Ctrl+V, and the clipboard put back as it was. What neither route takes (no
// clipboard, one that could not be kept, a character with Ctrl or Alt) is not sent but kept
// for the caller to report (unsent()).
//
// The user's modifiers: the portal reads no keyboard, but the desktop says which of Ctrl and
// Shift the hotkey that fired the run holds (setHeldModifiers). Those are let go for the run by
// releasing both keys of each (left and right) on the portal's keyboard: KWin keeps one state
// for all its keyboards, so the focused window sees them go up. Nothing is pressed back after the
// run: KWin ends the shortcut on that release (Deactivated) and passes on nothing of the user's
// own release later, so whether the user still holds the key is not known, and a modifier
// pressed back after the user let go of it would stay down for every window.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/key_sequence.h"
#include "platform/platform.h"
#include "platform/portal/portal_bus.h"

namespace tapvane::platform::portal {

// A clipboard that can hold a text for a moment and then be put back as it was.
class TextClipboard {
  public:
    virtual ~TextClipboard() = default;
    // Keeps what the clipboard holds and puts `text` there; false, with nothing changed, when it
    // cannot (or what is there could not be kept).
    virtual bool put(const std::string& text) = 0;
    // Waits, for a few seconds at most, until a program has read the text put there; false when
    // none did.
    virtual bool waitUntilRead() = 0;
    // Puts back what put() found there (the clipboard empty if it was).
    virtual void restore() = 0;
};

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
    // The clipboard route for what the keymap lacks; nullptr (the default) for none. It
    // outlives the input.
    void setClipboard(TextClipboard* clipboard) { clipboard_ = clipboard; }
    // The strokes of the latest send() that reached the desktop by no route, in order.
    const std::vector<KeyStroke>& unsent() const { return unsent_; }

    // Which of Ctrl and Shift the user may hold as a run starts: those of the hotkey that fired
    // it, though its key may be up already.
    void setHeldModifiers(std::function<PressModifiers()> held) { held_ = std::move(held); }

    // The stream of the monitor holding `p`, and `p` as that stream's portal takes it.
    std::optional<std::pair<Stream, Point>> place(Point p) const;

    // Pointer: the position is the last one set (the portal reads none).
    Point position() override { return position_; }
    void moveTo(Point p) override;
    void press(Button b) override;
    void release(Button b) override;

    // KeySender
    void send(const std::vector<KeyStroke>& strokes) override;
    void releaseHeldModifiers() override;
    // Nothing: see above.
    void restoreHeldModifiers() override {}

  private:
    void selectDevices();
    void selectSources();
    void startSession();
    void fail(const std::string& why);
    void changed();
    void keysym(std::uint32_t sym, bool down);
    void keycode(std::int32_t code, bool down);
    void sendStroke(std::uint32_t sym, bool ctrl, bool shift, bool alt);
    // Types `text` through the clipboard; false when that route is not there.
    bool paste(const std::string& text);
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
    TextClipboard* clipboard_ = nullptr;
    std::function<PressModifiers()> held_;
};

}  // namespace tapvane::platform::portal
