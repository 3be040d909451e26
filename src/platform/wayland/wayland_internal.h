#pragma once

// The Wayland backend's state, shared by its source files.

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/wayland/wayland_keymap.h"
#include "platform/wayland/wayland_platform.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
// The layer shell's header names an argument "namespace", a C++ keyword.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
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
    // For reading the pointer's position: a surface over each output.
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    std::uint32_t layerShellVersion = 0;
    wl_pointer* seatPointer = nullptr;
    // Set by the pointer's enter on one of the reading surfaces.
    std::optional<Point> entered;
    struct Reading {
        wl_surface* surface = nullptr;
        zwlr_layer_surface_v1* layer = nullptr;
        wl_buffer* buffer = nullptr;
        OutputBox box;
        bool configured = false;
        std::uint32_t serial = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool closed = false;
    };
    std::vector<Reading> readings;
    void watchSeat();
    std::vector<std::unique_ptr<Output>> outputs;

    zwlr_virtual_pointer_v1* pointer = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    std::optional<Point> lastPosition;
    // Told when lastPosition changes, the only motion this backend knows of.
    std::function<void()> moved;
    void setPosition(Point p) {
        const bool changed = lastPosition != p;
        lastPosition = p;
        if (changed && moved) {
            moved();
        }
    }

    xkb_context* xkb = nullptr;
    std::optional<TypingKeymap> keymap;
    std::uint32_t group = 0;  // the virtual keyboard's group, 0 or 1 (both alike)

    void addOutput(std::uint32_t name, std::uint32_t version);
    void watchLogical(Output& output);
    OutputBox bounds() const;
    std::optional<Point> readPointer();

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
