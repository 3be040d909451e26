// The connection to the compositor, the output layout, the virtual pointer, and the small jobs.

#include "platform/wayland/wayland_platform.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "platform/wayland/wayland_internal.h"

namespace tapvane::platform::wayland {

// ---- outputs -----------------------------------------------------------------------------------

OutputBox Output::box() const {
    // The logical box from xdg-output is already in layout pixels and wins once its first event
    // has come. Until its size arrives too, the width and height are not filled in, and bounds()
    // passes over such a box.
    if (haveLogical) {
        return logical;
    }
    // Without xdg-output the box is worked out from the current mode: 3840x2160 at scale 2 becomes
    // 1920x1080. Only the size is divided, not the position, and the max keeps a scale below 1
    // from dividing by zero.
    OutputBox b = fromMode;
    b.width /= std::max(scale, 1);
    b.height /= std::max(scale, 1);
    return b;
}

namespace {

void outputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                    const char*, const char*, int32_t) {
    auto* o = static_cast<Output*>(data);
    o->fromMode.x = x;
    o->fromMode.y = y;
}

void outputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    auto* o = static_cast<Output*>(data);
    // An output may announce several modes; only the current one describes what it shows, so the
    // others must not overwrite the size.
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        o->fromMode.width = width;
        o->fromMode.height = height;
    }
}

// Each event writes its field as it arrives, so there is no pending state to apply here.
void outputDone(void*, wl_output*) {}

void outputScale(void* data, wl_output*, int32_t factor) {
    static_cast<Output*>(data)->scale = factor;
}

// These two events belong to a later wl_output version than addOutput binds. The slots are filled
// all the same, because libwayland aborts when an event meets a null handler.
void outputName(void*, wl_output*, const char*) {}
void outputDescription(void*, wl_output*, const char*) {}

// The handlers must stand in the order in which the protocol lists the events, since libwayland
// picks them by position.
const wl_output_listener kOutputListener = {outputGeometry, outputMode, outputDone, outputScale,
                                            outputName, outputDescription};

void logicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* o = static_cast<Output*>(data);
    o->haveLogical = true;
    o->logical.x = x;
    o->logical.y = y;
}

void logicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    auto* o = static_cast<Output*>(data);
    o->haveLogical = true;
    o->logical.width = width;
    o->logical.height = height;
}

void logicalDone(void*, zxdg_output_v1*) {}
void logicalName(void*, zxdg_output_v1*, const char*) {}
void logicalDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener kXdgOutputListener = {logicalPosition, logicalSize, logicalDone,
                                                    logicalName, logicalDescription};

// Runs for each global announced during open() and again for those that appear later, such as an
// output being plugged in. Each interface is bound at no more than the version this code handles,
// because a newer version could send events the listeners have no slot for.
void registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                    uint32_t version) {
    auto* d = static_cast<WaylandPlatform::Impl*>(data);
    // Only the first seat is taken; for a further one the test fails, no other branch matches, and
    // it is ignored.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && d->seat == nullptr) {
        d->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        d->watchSeat();
    } else if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        d->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        d->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        // The version is kept because the destructor needs it to know whether the layer shell has
        // a destroy request.
        d->layerShellVersion = std::min(version, 3u);
        d->layerShell = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(
            registry, name, &zwlr_layer_shell_v1_interface, d->layerShellVersion));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        d->pointerManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        d->keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
        d->outputManager = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
        // Globals come in no promised order, so outputs announced before the manager get their
        // logical box here, and later ones get it in addOutput.
        for (auto& o : d->outputs) {
            d->watchLogical(*o);
        }
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        d->addOutput(name, version);
    }
}

// The name is the registry's number for a global. Only outputs are looked up by it, so the removal
// of any other global changes nothing here.
void registryGlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto* d = static_cast<WaylandPlatform::Impl*>(data);
    std::erase_if(d->outputs, [&](const std::unique_ptr<Output>& o) {
        if (o->name != name) {
            return false;
        }
        // Both proxies carry a pointer to this Output as listener data, so they are destroyed
        // before the erase frees it. The xdg-output goes first, as it was made from the wl_output.
        if (o->xdg != nullptr) {
            zxdg_output_v1_destroy(o->xdg);
        }
        wl_output_destroy(o->output);
        return true;
    });
}

const wl_registry_listener kRegistryListener = {registryGlobal, registryGlobalRemove};

}  // namespace

// Binds version 2 at most, which is the version that brings the scale event. On a version 1 output
// the scale keeps its initial value.
void WaylandPlatform::Impl::addOutput(std::uint32_t name, std::uint32_t version) {
    auto o = std::make_unique<Output>();
    o->owner = this;
    o->name = name;
    o->output = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
    // The listener holds a raw pointer to the Output, which is why each one lives in its own
    // allocation: the vector may grow and move its elements, but the Output stays where it is.
    wl_output_add_listener(o->output, &kOutputListener, o.get());
    watchLogical(*o);
    outputs.push_back(std::move(o));
}

// Called both when an output appears and when the manager does. Whichever comes second finds both
// present and does the work, and the xdg check keeps a second call from making another object.
void WaylandPlatform::Impl::watchLogical(Output& o) {
    if (outputManager != nullptr && o.xdg == nullptr) {
        o.xdg = zxdg_output_manager_v1_get_xdg_output(outputManager, o.output);
        zxdg_output_v1_add_listener(o.xdg, &kXdgOutputListener, &o);
    }
}

// The smallest box around all outputs: 1920x1080 at (0, 0) with 1280x1024 at (-1280, 0) gives x
// -1280, y 0, width 3200, height 1080.
OutputBox WaylandPlatform::Impl::bounds() const {
    int left = INT_MAX;
    int top = INT_MAX;
    int right = INT_MIN;
    int bottom = INT_MIN;
    for (const auto& o : outputs) {
        const OutputBox b = o->box();
        // An output whose size has not arrived yet would otherwise pull the box towards its unset
        // position.
        if (b.width <= 0 || b.height <= 0) {
            continue;
        }
        left = std::min(left, b.x);
        top = std::min(top, b.y);
        right = std::max(right, b.x + b.width);
        bottom = std::max(bottom, b.y + b.height);
    }
    // The starting values are untouched when no output counted. Returning here also avoids
    // subtracting INT_MAX from INT_MIN, which would overflow.
    if (left > right) {
        return {};
    }
    return {left, top, right - left, bottom - top};
}

// ---- the connection ----------------------------------------------------------------------------

WaylandPlatform::Impl::~Impl() {
    // open() can give up at any stage, so each object is tested on its own. With no display, none
    // of the protocol objects can exist. Devices and outputs go before the managers that made
    // them, and everything goes before the disconnect that frees the connection they use.
    if (display != nullptr) {
        if (keyboard != nullptr) {
            zwp_virtual_keyboard_v1_destroy(keyboard);
        }
        if (pointer != nullptr) {
            zwlr_virtual_pointer_v1_destroy(pointer);
        }
        for (auto& o : outputs) {
            if (o->xdg != nullptr) {
                zxdg_output_v1_destroy(o->xdg);
            }
            wl_output_destroy(o->output);
        }
        if (outputManager != nullptr) {
            zxdg_output_manager_v1_destroy(outputManager);
        }
        if (keyboardManager != nullptr) {
            zwp_virtual_keyboard_manager_v1_destroy(keyboardManager);
        }
        if (pointerManager != nullptr) {
            zwlr_virtual_pointer_manager_v1_destroy(pointerManager);
        }
        if (seatPointer != nullptr) {
            wl_pointer_destroy(seatPointer);
        }
        if (seat != nullptr) {
            wl_seat_destroy(seat);
        }
        if (layerShell != nullptr) {
            // The protocol has a destroy request only from this version on. For an older binding
            // just the client's proxy is freed, since sending an unknown request would be a
            // protocol error.
            if (layerShellVersion >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION) {
                zwlr_layer_shell_v1_destroy(layerShell);
            } else {
                wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layerShell));
            }
        }
        if (shm != nullptr) {
            wl_shm_destroy(shm);
        }
        if (compositor != nullptr) {
            wl_compositor_destroy(compositor);
        }
        if (registry != nullptr) {
            wl_registry_destroy(registry);
        }
        // The destroy requests above are only queued until this point. The result does not matter,
        // as the connection is closed next either way.
        flush();
        wl_display_disconnect(display);
    }
    if (xkb != nullptr) {
        xkb_context_unref(xkb);
    }
}

// Returns false when the connection has failed or the wait ran out, and true once the whole buffer
// has been handed to the socket.
bool WaylandPlatform::Impl::flush() {
    // libwayland gives up the connection when its buffer overflows, so every request is sent
    // on, waiting for the compositor to read while the socket is full; a compositor that reads
    // nothing for five seconds is given up on (what is left of a text is dropped) rather than
    // freezing the program.
    constexpr int kFlushPatienceMs = 5000;
    while (wl_display_flush(display) < 0) {
        // EAGAIN means that the socket is full, which waiting can cure; any other error will not
        // go away by trying again.
        if (errno != EAGAIN) {
            return false;
        }
        pollfd p{wl_display_get_fd(display), POLLOUT, 0};
        const int ready = poll(&p, 1, kFlushPatienceMs);
        // The limit holds for one wait, not for the whole flush, so a compositor that reads slowly
        // but steadily is not given up on. A signal just starts the wait again.
        if (ready == 0 || (ready < 0 && errno != EINTR)) {
            return false;
        }
    }
    return true;
}

// Milliseconds cut to the 32 bits the protocol carries, so the value wraps about every 49.7 days.
// Its starting point has no meaning; only the differences between events do.
std::uint32_t WaylandPlatform::Impl::timestamp() const {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Works in a fixed order: connect, learn the globals, check the required ones, then create the
// devices and give the keyboard its first keymap. A failure at any step drops the Impl, whose
// destructor releases whatever exists by then.
std::unique_ptr<WaylandPlatform> WaylandPlatform::open(std::string* whyNot,
                                                       const std::string& displayName) {
    auto fail = [&](const std::string& why) {
        if (whyNot != nullptr) {
            *whyNot = why;
        }
        return nullptr;
    };
    auto d = std::make_unique<Impl>();
    d->display = wl_display_connect(displayName.empty() ? nullptr : displayName.c_str());
    if (d->display == nullptr) {
        return fail("cannot connect to the Wayland compositor" +
                    (displayName.empty() ? std::string() : " at " + displayName));
    }
    d->registry = wl_display_get_registry(d->display);
    // The listener keeps this Impl pointer for the life of the connection. Moving the unique_ptr
    // at the end is fine, because the Impl itself does not move.
    wl_registry_add_listener(d->registry, &kRegistryListener, d.get());
    // The globals, then the outputs' places.
    if (wl_display_roundtrip(d->display) < 0 || wl_display_roundtrip(d->display) < 0) {
        return fail("the Wayland compositor closed the connection");
    }
    // All the missing interfaces are gathered so that one message names them together. The layer
    // shell and xdg-output are not among them: without xdg-output, the boxes come from the output
    // modes.
    std::vector<std::string> missing;
    if (d->seat == nullptr) {
        missing.push_back("a seat (wl_seat)");
    }
    if (d->pointerManager == nullptr) {
        missing.push_back("virtual pointers (zwlr_virtual_pointer_manager_v1)");
    }
    if (d->keyboardManager == nullptr) {
        missing.push_back("virtual keyboards (zwp_virtual_keyboard_manager_v1)");
    }
    if (!missing.empty()) {
        std::string list;
        for (const auto& m : missing) {
            list += (list.empty() ? "" : ", ") + m;
        }
        return fail("the Wayland compositor offers no " + list +
                    ": clicks and typed text need a wlroots compositor such as sway");
    }
    // The typing keymap defines its own types and compatibility rules, so the context needs no
    // include paths and takes no defaults from the environment.
    d->xkb = xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                           XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (d->xkb == nullptr) {
        return fail("xkbcommon could not start");
    }
    // The devices live as long as the backend: the compositor sees one pointer and one keyboard
    // of the program's, not a new one per click.
    d->pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(d->pointerManager, d->seat);
    d->keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(d->keyboardManager, d->seat);
    // A keyboard must have a keymap before its first key or modifier state.
    if (!d->upload({})) {
        return fail("the typing keymap could not be made");
    }
    // Creating the devices only queues requests, and a refusal comes back later as a protocol
    // error. Waiting for the answer here lets open() report it instead of the first click failing.
    if (wl_display_roundtrip(d->display) < 0) {
        return fail("the Wayland compositor refused the virtual pointer or keyboard (" +
                    std::string(std::strerror(wl_display_get_error(d->display))) + ")");
    }
    // The constructor is private, so make_unique could not call it.
    return std::unique_ptr<WaylandPlatform>(new WaylandPlatform(std::move(d)));
}

WaylandPlatform::WaylandPlatform(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}

WaylandPlatform::~WaylandPlatform() = default;

int WaylandPlatform::connectionFd() const {
    return wl_display_get_fd(d_->display);
}

void WaylandPlatform::processEvents() {
    wl_display* display = d_->display;
    // A read can be prepared only while no events wait in the queue, so those are handled first.
    // If that fails, the connection is gone, and returning is right because no read has been
    // prepared.
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) {
            return;
        }
    }
    d_->flush();
    pollfd p{wl_display_get_fd(display), POLLIN, 0};
    // A prepared read must end in either a read or a cancel, so both branches are needed. The zero
    // timeout only asks whether data is there; reading without it could block.
    if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        wl_display_read_events(display);
    } else {
        wl_display_cancel_read(display);
    }
    // Reading only puts the events in the queue; this call runs their handlers, which update the
    // outputs.
    wl_display_dispatch_pending(display);
}

bool WaylandPlatform::connectionBroken() const {
    return wl_display_get_error(d_->display) != 0;
}

// Lists each known output, including one whose size is still zero, which layoutBounds() leaves
// out.
std::vector<OutputBox> WaylandPlatform::outputs() const {
    std::vector<OutputBox> out;
    for (const auto& o : d_->outputs) {
        out.push_back(o->box());
    }
    return out;
}

OutputBox WaylandPlatform::layoutBounds() const {
    return d_->bounds();
}

// ---- Pointer -----------------------------------------------------------------------------------

Point WaylandPlatform::position() {
    // The compositor tells no client where the pointer is: this is where the program put it.
    if (d_->lastPosition) {
        return *d_->lastPosition;
    }
    // The middle of the layout stands in until a position is known. A box at x -1280 that is 3200
    // wide gives -1280 + 1600 = 320.
    const OutputBox b = d_->bounds();
    return {b.x + b.width / 2, b.y + b.height / 2};
}

// Sends the target as a fraction of the box around all outputs, so the box used here has to match
// the compositor's layout.
void WaylandPlatform::moveTo(Point p) {
    const OutputBox b = d_->bounds();
    if (b.width <= 0 || b.height <= 0) {
        return;  // no output to move over
    }
    // Coordinates become relative to the box's corner, since the protocol takes unsigned values.
    // The clamp keeps them from going negative before the cast and stops at the last pixel, one
    // less than the width. With the box at x -1280 and 3200 wide, x = 100 becomes 1380 and is sent
    // as 2761 of 6400, the middle of that pixel.
    const auto x = static_cast<std::uint32_t>(std::clamp(p.x - b.x, 0, b.width - 1));
    const auto y = static_cast<std::uint32_t>(std::clamp(p.y - b.y, 0, b.height - 1));
    // In half pixels, at the pixel's centre: the compositor scales the fraction to the layout in
    // floating point, and a window floors its surface coordinates, so a point on the pixel's
    // corner could come out one pixel short.
    zwlr_virtual_pointer_v1_motion_absolute(d_->pointer, d_->timestamp(), 2 * x + 1, 2 * y + 1,
                                            2 * static_cast<std::uint32_t>(b.width),
                                            2 * static_cast<std::uint32_t>(b.height));
    // A frame closes a group of pointer events, and clients may hold the motion back until it
    // comes.
    zwlr_virtual_pointer_v1_frame(d_->pointer);
    d_->flush();
    // Records the clamped point, not the one asked for: in a layout from -1280 to 1919, x = 5000
    // is remembered as 1919.
    d_->setPosition(Point{b.x + static_cast<int>(x), b.y + static_cast<int>(y)});
}

// There is room for one callback, so a new one replaces the one before.
bool WaylandPlatform::onPointerMotion(std::function<void()> moved) {
    // position() changes only when this backend moves or reads the pointer, and then says so:
    // whoever samples it may sleep in between.
    d_->moved = std::move(moved);
    return true;
}

namespace {

// The protocol takes evdev button codes. Anything but Left is sent as the right button.
std::uint32_t buttonCode(Button b) {
    return b == Button::Left ? BTN_LEFT : BTN_RIGHT;
}

}  // namespace

void WaylandPlatform::press(Button b) {
    // The press lands wherever the compositor has the pointer, so a click at a given place needs
    // moveTo first. The button stays down until release() is called with the same one.
    zwlr_virtual_pointer_v1_button(d_->pointer, d_->timestamp(), buttonCode(b),
                                   WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(d_->pointer);
    d_->flush();
}

void WaylandPlatform::release(Button b) {
    zwlr_virtual_pointer_v1_button(d_->pointer, d_->timestamp(), buttonCode(b),
                                   WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(d_->pointer);
    d_->flush();
}

// ---- Sound, Clock, Windows ---------------------------------------------------------------------

void WaylandPlatform::beep(int, int) {
    // A bell byte is wanted only on a terminal; with standard error redirected it would end up in
    // a log. The pitch and length go unused because BEL carries neither, and a failed write is
    // ignored.
    if (isatty(STDERR_FILENO)) {
        const char bell = '\a';
        [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, &bell, 1);
    }
}

void WaylandPlatform::sleep(int ms) {
    // Zero and negative times return at once. Otherwise the calling thread is blocked, and
    // compositor events wait until it next calls processEvents().
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

std::int64_t WaylandPlatform::nowMs() {
    // The steady clock does not jump when the system time is set, so differences are reliable, but
    // a value is not a time of day. Unlike timestamp(), the full 64 bits are kept and do not wrap
    // in practice.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::optional<WindowId> WaylandPlatform::findByTitle(const std::string&) {
    return std::nullopt;
}

// False tells the caller that nothing was asked to close, whatever id it passes.
bool WaylandPlatform::requestClose(WindowId) {
    return false;
}

}  // namespace tapvane::platform::wayland
