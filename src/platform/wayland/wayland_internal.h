#pragma once

// The Wayland backend's state, shared by its source files.

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/wayland/wayland_keymap.h"
#include "platform/wayland/wayland_platform.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace tapvane::platform::wayland {

struct Output {
    WaylandPlatform::Impl* owner = nullptr;
    std::uint32_t name = 0;  // the registry's name of the global
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    // From xdg-output when the compositor has it: the logical place and size.
    bool haveLogical = false;
    OutputBox logical;
    // From wl_output alone: the place, the current mode in physical pixels and the scale.
    OutputBox fromMode;
    int scale = 1;

    OutputBox box() const;
};

struct WaylandPlatform::Impl {
    ~Impl();

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* pointerManager = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboardManager = nullptr;
    zxdg_output_manager_v1* outputManager = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;

    zwlr_virtual_pointer_v1* pointer = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    std::optional<Point> lastPosition;

    xkb_context* xkb = nullptr;
    std::optional<TypingKeymap> keymap;
    std::uint32_t group = 0;  // the virtual keyboard's group, 0 or 1 (both alike)

    void addOutput(std::uint32_t name, std::uint32_t version);
    void watchLogical(Output& output);
    OutputBox bounds() const;

    // Sends what is queued, waiting while the socket is full; false once the connection is
    // broken.
    bool flush();
    std::uint32_t timestamp() const;

    // Typing.
    bool upload(std::vector<KeymapKey> keys);
    void key(std::uint32_t code, bool down);
    void modifiers(std::uint32_t depressed);
    void send(const std::vector<KeyStroke>& strokes);
};

}  // namespace tapvane::platform::wayland
