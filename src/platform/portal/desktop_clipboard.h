#pragma once

// The seat's clipboard and keymap, read and set from outside the focused window, over a Wayland
// connection of its own: the route for characters the keymap cannot type, which are put on the
// clipboard and pasted.
//
// A client sets the clipboard through wl_data_device only with the serial of an input event of
// its own, which a program typing into another's window never has; the wlr data control
// protocol (zwlr_data_control_manager_v1, offered by KWin and the wlroots compositors) lets any
// client read the selection and set it. put() first reads every type of what the clipboard
// holds into memory (an owner that stops holding it once it is replaced keeps nothing), then
// sets a source of its own with the text; restore() sets a source with the types read, or
// clears the clipboard where it was empty. The connection serves every read of the sources it
// holds from processEvents, so the user's clipboard stays there as long as the program runs.
//
// The keymap comes with the seat's keyboard (wl_keyboard.keymap), sent to every client,
// focused or not, and again at each change of layout.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/portal/portal_input.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_keyboard;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_source_v1;
struct zwlr_data_control_offer_v1;
struct xkb_context;
struct xkb_keymap;

namespace tapvane::platform::portal {

class DesktopClipboard final : public TextClipboard {
  public:
    // Connects to the compositor WAYLAND_DISPLAY names; nullptr where there is none.
    static std::unique_ptr<DesktopClipboard> open();
    ~DesktopClipboard() override;
    DesktopClipboard(const DesktopClipboard&) = delete;
    DesktopClipboard& operator=(const DesktopClipboard&) = delete;

    // Whether the compositor lets this client set the clipboard (data control offered).
    bool canSetClipboard() const { return device_ != nullptr; }
    // Readable when the compositor sent something: then call processEvents.
    int fd() const;
    // Reads what the compositor sent and serves the reads of what this client holds; never
    // waits. False once the connection is gone.
    bool processEvents();

    // Whether the keymap types `keysym` (without AltGr: on its first two levels, in its first
    // layout); true until a keymap has come.
    bool typeable(std::uint32_t keysym);

    // TextClipboard
    bool put(const std::string& text) override;
    bool waitUntilRead() override;
    void restore() override;

    // One type of a selection and its bytes.
    using Held = std::vector<std::pair<std::string, std::string>>;

  private:
    DesktopClipboard() = default;
    // Reads and dispatches events for at most `timeoutMs`, also watching `extra` (-1: none) for
    // `events`; the extra descriptor's returned events, 0 when it had none.
    short pump(int extra, short events, int timeoutMs);
    bool roundtrip();
    // Reads every type of the current selection; false when something there could not be read.
    bool readSelection(Held* out);
    // Sets a source holding `data` as the selection (nullptr: clears it).
    zwlr_data_control_source_v1* hold(Held data);

  public:
    // The protocol's callbacks; `data` is the clipboard.
    static void registryGlobal(void* data, wl_registry* registry, std::uint32_t name,
                               const char* interface, std::uint32_t version);
    static void registryRemove(void* data, wl_registry* registry, std::uint32_t name);
    static void keymapEvent(void* data, wl_keyboard* keyboard, std::uint32_t format, int fd,
                            std::uint32_t size);
    static void dataOffer(void* data, zwlr_data_control_device_v1* device,
                          zwlr_data_control_offer_v1* offer);
    static void selection(void* data, zwlr_data_control_device_v1* device,
                          zwlr_data_control_offer_v1* offer);
    static void finished(void* data, zwlr_data_control_device_v1* device);
    static void offerType(void* data, zwlr_data_control_offer_v1* offer, const char* mime);
    static void sendEvent(void* data, zwlr_data_control_source_v1* source, const char* mime,
                          int fd);
    static void cancelled(void* data, zwlr_data_control_source_v1* source);

  private:

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    zwlr_data_control_manager_v1* manager_ = nullptr;
    zwlr_data_control_device_v1* device_ = nullptr;
    // Offers and the types each names; the selection's offer, nullptr when it is empty.
    std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offers_;
    zwlr_data_control_offer_v1* selection_ = nullptr;
    // The sources this client holds, with their data.
    std::map<zwlr_data_control_source_v1*, Held> sources_;
    zwlr_data_control_source_v1* textSource_ = nullptr;
    // The source set last, while it is the selection (until cancelled).
    zwlr_data_control_source_v1* mine_ = nullptr;
    bool textRead_ = false;
    Held saved_;
    bool savedSome_ = false;
    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    std::map<std::uint32_t, bool> typeable_;
};

}  // namespace tapvane::platform::portal
