#pragma once

// The Wayland backend for wlroots compositors (sway and the others that offer the same
// protocols): clicks through a virtual pointer (zwlr_virtual_pointer_v1), typing through a
// virtual keyboard (zwp_virtual_keyboard_v1) with a keymap made for the text, the output layout
// from xdg-output. It works on a connection of its own to the compositor, never on the
// toolkit's. All calls come from one thread, the user-interface thread.
//
// Wayland headers stay out of this header, as Xlib's stay out of the X11 backend's.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tapvane::platform::wayland {

// One output's place in the layout, in the compositor's logical pixels.
struct OutputBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const OutputBox&) const = default;
};

// Implements Pointer, KeySender, Sound, Clock and Windows. Key state (the hotkeys) and the
// cursor position come from elsewhere on Wayland: a compositor tells no client about keys
// pressed for other clients, nor where the pointer is.
class WaylandPlatform final : public Pointer,
                              public KeySender,
                              public Sound,
                              public Clock,
                              public Windows {
  public:
    // Connects to `displayName` (a socket name or path), or to $WAYLAND_DISPLAY when it is
    // empty. Gives nullptr and says why in *whyNot (when given) if there is no compositor to
    // talk to, or it lacks the virtual pointer, the virtual keyboard or a seat.
    static std::unique_ptr<WaylandPlatform> open(std::string* whyNot,
                                                 const std::string& displayName = {});
    ~WaylandPlatform() override;
    WaylandPlatform(const WaylandPlatform&) = delete;
    WaylandPlatform& operator=(const WaylandPlatform&) = delete;

    // The descriptor of the connection, for a socket notifier. When it is readable, call
    // processEvents(): it reads and handles what the compositor sent (outputs added, moved or
    // removed) without blocking. Nothing else reads this connection.
    int connectionFd() const;
    void processEvents();
    // True once the connection is lost (the compositor ended or closed it): the descriptor then
    // stays readable, so whoever watches it should stop. Clicks and keys do nothing from then on.
    bool connectionBroken() const;

    // The outputs as the compositor lays them out now, and the box around all of them.
    std::vector<OutputBox> outputs() const;
    OutputBox layoutBounds() const;

    // Pointer, in the layout's logical coordinates (negative left of or above the output at
    // the origin). moveTo is an absolute motion over the box around every output, so it
    // reaches any of them; a point outside every output is brought to the nearest edge by the
    // compositor. Every request is flushed to the compositor at once.
    //
    // position() gives the last position moveTo set or readPointer read (the layout's centre
    // before either), not where the user has moved the pointer since: the compositor tells no
    // client where the pointer is, and position() stays cheap, since it is sampled often.
    Point position() override;
    // Where the pointer is now, read the one way a Wayland client can: a transparent surface
    // over every output on the top layer for an instant, without keyboard focus, which the
    // compositor tells where the pointer is as it enters. The window under the pointer sees the
    // pointer leave and come back, so this is for a reading the user asked for, not for
    // sampling. nullopt when the compositor has no layer shell (wlr-layer-shell) or does not
    // answer within a second. A reading also becomes what position() gives.
    std::optional<Point> readPointer();
    // The core's fresh reading where the user takes a position: readPointer.
    std::optional<Point> readNow() override { return readPointer(); }
    // Runs `moved` whenever position() changes, that is after moveTo and readPointer: the
    // only motion a Wayland client may know of, so the cursor sampler sleeps in between.
    bool onPointerMotion(std::function<void()> moved) override;
    void moveTo(Point p) override;
    void press(Button b) override;
    void release(Button b) override;

    // KeySender: every character is typed through a keymap made for the text and uploaded to
    // the virtual keyboard before its keys, so it arrives whatever the user's layout is, Chinese
    // included. Letters with two cases share a key, the capital on Shift; every other
    // character and named key has one key to itself. The keymap stays while the next texts
    // need nothing new, so typing the same characters again uploads nothing; a text with more
    // different characters than one keymap holds is typed in batches, each after its keymap.
    void send(const std::vector<KeyStroke>& strokes) override;
    // The user's held modifiers are not visible to a Wayland client, and its virtual keyboard
    // cannot release another keyboard's keys. What it can do: make itself the seat's keyboard
    // with no modifier down, which the compositor passes on to the focused window, so that a
    // click after this carries no Ctrl, Shift or Alt the user holds for the hotkey. Keys typed
    // through the virtual keyboard always carry its own modifiers only. restoreHeldModifiers
    // does nothing: the user's keyboard gives the window its modifiers again with its next
    // key event.
    void releaseHeldModifiers() override;
    void restoreHeldModifiers() override;

    // Sound: rings the terminal bell (BEL on standard error when that is a terminal), else
    // nothing; Wayland has no bell a client may ring.
    void beep(int frequencyHz, int durationMs) override;

    // Clock.
    void sleep(int ms) override;
    std::int64_t nowMs() override;

    // Windows: not available yet (the compositor's own interface will give them): no window is
    // ever found and none can be asked to close.
    std::optional<WindowId> findByTitle(const std::string& title) override;
    bool requestClose(WindowId window) override;

    struct Impl;

  private:
    explicit WaylandPlatform(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d_;
};

}  // namespace tapvane::platform::wayland
