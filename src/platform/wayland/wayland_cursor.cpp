// Reading where the pointer is. A compositor tells a client the pointer's place only on its own
// surfaces, so the backend puts a transparent surface over every output for an instant (the
// layer shell's top layer, no keyboard focus, no exclusive zone) and reads the point where the
// pointer enters one of them.

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cerrno>

#include "platform/wayland/wayland_internal.h"

namespace tapvane::platform::wayland {

namespace {

// How long a reading waits for the compositor: long enough for a busy machine, short enough
// that a compositor which never answers does not freeze the program.
constexpr std::chrono::milliseconds kReadingPatience{1000};

// Enter coordinates are relative to the surface, so the output's origin is added: on an output
// whose box starts at x = 1920, an enter at 10.75 gives 1930. Rounding down names the pixel the
// pointer is in. An enter on a surface that is not in readings changes nothing.
void pointerEnter(void* data, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x,
                  wl_fixed_t y) {
    auto* d = static_cast<WaylandPlatform::Impl*>(data);
    for (const auto& r : d->readings) {
        if (r.surface == surface) {
            d->entered = Point{r.box.x + static_cast<int>(std::floor(wl_fixed_to_double(x))),
                               r.box.y + static_cast<int>(std::floor(wl_fixed_to_double(y)))};
        }
    }
}

// These events are of no interest, but libwayland calls through the listener table and aborts on a
// null entry, so each one needs a function.
void pointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {}
void pointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void pointerButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void pointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void pointerFrame(void*, wl_pointer*) {}
void pointerAxisSource(void*, wl_pointer*, uint32_t) {}
void pointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void pointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
void pointerAxisValue120(void*, wl_pointer*, uint32_t, int32_t) {}

const wl_pointer_listener kPointerListener = {
    pointerEnter,      pointerLeave,    pointerMotion,       pointerButton,      pointerAxis,
    pointerFrame,      pointerAxisSource, pointerAxisStop,   pointerAxisDiscrete, pointerAxisValue120};

// The seat may announce its capabilities again at any time, as when a mouse is plugged in or
// removed. The null checks keep one wl_pointer at most, and without one readPointer() gives up at
// once.
void seatCapabilities(void* data, wl_seat* seat, uint32_t caps) {
    auto* d = static_cast<WaylandPlatform::Impl*>(data);
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && d->seatPointer == nullptr) {
        d->seatPointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(d->seatPointer, &kPointerListener, d);
    } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && d->seatPointer != nullptr) {
        wl_pointer_destroy(d->seatPointer);
        d->seatPointer = nullptr;
    }
}

void seatName(void*, wl_seat*, const char*) {}

const wl_seat_listener kSeatListener = {seatCapabilities, seatName};

// Only notes what the compositor said; readPointer() acknowledges it later. If several configures
// arrive first, the latest serial and size replace the earlier ones.
void layerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width,
                    uint32_t height) {
    auto* d = static_cast<WaylandPlatform::Impl*>(data);
    for (auto& r : d->readings) {
        if (r.layer == layer) {
            r.configured = true;
            r.serial = serial;
            r.width = width;
            r.height = height;
        }
    }
}

// A closed surface counts as answered, so the wait for configures does not hang on it, and it gets
// no buffer. Its objects are still destroyed at the end of the reading.
void layerClosed(void* data, zwlr_layer_surface_v1* layer) {
    auto* d = static_cast<WaylandPlatform::Impl*>(data);
    for (auto& r : d->readings) {
        if (r.layer == layer) {
            r.closed = true;
        }
    }
}

const zwlr_layer_surface_v1_listener kLayerListener = {layerConfigure, layerClosed};

// A fully transparent buffer: a new memfd reads as zeros, which is transparent black in
// ARGB8888, and costs no writing.
wl_buffer* transparentBuffer(wl_shm* shm, std::uint32_t width, std::uint32_t height) {
    // Four bytes a pixel: 1920 by 1080 gives a stride of 7680 and a size of 8294400 bytes.
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    const std::size_t size = stride * height;
    const int fd = memfd_create("tapvane-reading", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                  static_cast<int32_t>(stride), WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive on the compositor's side, and libwayland duplicated
    // the descriptor when the request was queued, so both can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

}  // namespace

// The seat must be bound before this is called; seatPointer stays null until the capabilities
// event has been dispatched.
void WaylandPlatform::Impl::watchSeat() {
    wl_seat_add_listener(seat, &kSeatListener, this);
}

// Blocks for up to kReadingPatience while it dispatches the connection's events, so other
// listeners may run during the call. The steps are: create a surface for each output, wait for
// their configures, map them, wait for an enter, and take them all down.
std::optional<Point> WaylandPlatform::Impl::readPointer() {
    if (layerShell == nullptr || compositor == nullptr || shm == nullptr ||
        seatPointer == nullptr || pointer == nullptr) {
        return std::nullopt;
    }
    // A point left from an earlier reading would end the second wait at once and be returned as
    // new.
    entered.reset();
    for (const auto& o : outputs) {
        Reading r;
        r.box = o->box();
        r.surface = wl_compositor_create_surface(compositor);
        r.layer = zwlr_layer_shell_v1_get_layer_surface(
            layerShell, r.surface, o->output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "tapvane-pointer");
        readings.push_back(r);
    }
    for (auto& r : readings) {
        // The listener gets the Impl and finds its entry by the layer pointer, so it does not
        // depend on where the vector keeps its elements.
        zwlr_layer_surface_v1_add_listener(r.layer, &kLayerListener, this);
        // Anchored to all four edges with no size set, the surface is given its size by the
        // compositor. The exclusive zone of -1 stretches it beneath panels as well, so its corner
        // is the output's corner, as the sum in pointerEnter() needs.
        zwlr_layer_surface_v1_set_anchor(r.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                      ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                      ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                      ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_exclusive_zone(r.layer, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            r.layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        // This first commit carries no buffer: the layer shell wants a configure received and
        // acknowledged before one is attached.
        wl_surface_commit(r.surface);
    }
    flush();

    // Waits for the events `done` asks for, reading the connection, until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + kReadingPatience;
    // Both waits share the one deadline: if the configures take 300 ms, about 700 ms remain for
    // the enter. False means that time ran out or the connection failed.
    auto waitUntil = [&](auto done) {
        while (!done()) {
            if (wl_display_dispatch_pending(display) < 0) {
                return false;
            }
            // Tested before the clock, so an event dispatched just at the deadline still counts.
            if (done()) {
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            // A nonzero result means that events are already queued; they must be dispatched
            // first, or poll could sleep while the answer lies waiting.
            if (wl_display_prepare_read(display) != 0) {
                continue;
            }
            flush();
            pollfd p{wl_display_get_fd(display), POLLIN, 0};
            const int ready = poll(&p, 1, static_cast<int>(left.count()));
            if (ready > 0) {
                if (wl_display_read_events(display) < 0) {
                    return false;
                }
            } else {
                // A successful prepare_read must be followed by a read or a cancel, or other
                // readers of the display would block. After a timeout or an interrupted poll the
                // loop goes round again, and the clock decides.
                wl_display_cancel_read(display);
                if (ready < 0 && errno != EINTR) {
                    return false;
                }
            }
        }
        return true;
    };

    const bool configured = waitUntil([&] {
        for (const auto& r : readings) {
            if (!r.configured && !r.closed) {
                return false;
            }
        }
        return true;
    });
    if (configured) {
        for (auto& r : readings) {
            // A size of zero leaves nothing to make a buffer from, so that output is passed over.
            if (r.closed || r.width == 0 || r.height == 0) {
                continue;
            }
            // The acknowledgement has to precede the commit that attaches the buffer; that commit
            // maps the surface.
            zwlr_layer_surface_v1_ack_configure(r.layer, r.serial);
            r.buffer = transparentBuffer(shm, r.width, r.height);
            if (r.buffer != nullptr) {
                wl_surface_attach(r.surface, r.buffer, 0, 0);
                wl_surface_commit(r.surface);
            }
        }
        // sway looks again at what is under the pointer when a layer surface maps; for a
        // compositor that does not, a motion of nothing makes it, without moving the pointer.
        zwlr_virtual_pointer_v1_motion(pointer, timestamp(), 0, 0);
        zwlr_virtual_pointer_v1_frame(pointer);
        flush();
        // The result is not needed: `entered` itself tells whether the pointer was found.
        waitUntil([&] { return entered.has_value(); });
    }

    // Reached after a timeout or an error too, so no transparent surface stays over the screen.
    // The layer role goes before the wl_surface it belongs to.
    for (auto& r : readings) {
        zwlr_layer_surface_v1_destroy(r.layer);
        wl_surface_destroy(r.surface);
        if (r.buffer != nullptr) {
            wl_buffer_destroy(r.buffer);
        }
    }
    readings.clear();
    // Sends the destroy requests now; merely queued, they would leave the surfaces up until
    // something else flushed.
    flush();
    if (entered) {
        // Brings lastPosition up to date and calls `moved` if the point differs. After a failed
        // reading the last known position stands.
        setPosition(*entered);
    }
    return entered;
}

std::optional<Point> WaylandPlatform::readPointer() {
    return d_->readPointer();
}

}  // namespace tapvane::platform::wayland
