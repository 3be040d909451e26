// A Wayland client that records what reaches it, for the tests: a fullscreen xdg-shell window
// that prints one line per event on standard output, flushed at once.
//
//   size W H                 a buffer of W x H surface pixels is shown (again at each new size)
//   close                    the compositor asks the window to close (it stays open)
//   focus | leave            keyboard focus came or went
//   mods M                   the modifier state changed; M is "-" or of C (Ctrl) S (Shift) A (Alt)
//   press X Y B M            a button went down at surface pixel X,Y; B is L, R or its code
//   release X Y B M
//   key NAME M TEXT          a key went down: its keysym name and the UTF-8 text xkbcommon
//                            gives for it with the keymap the window was sent (control
//                            characters and the backslash written as \xNN)
//   paste TEXT               Ctrl+V went down: the clipboard's text (text/plain;charset=utf-8),
//                            read then, as an editor pastes it, written as TEXT is; "paste" and
//                            nothing else when the clipboard holds no text
//
// Usage: wayland_recorder APP_ID

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "xdg-shell-client-protocol.h"

namespace {

// All the state of the client, in one global instance: the listeners are registered with null user
// data, so their callbacks reach it through r. Events are handled on the main thread, inside the
// Wayland calls main() makes, so nothing here is locked. Pointers stay null until the compositor
// offers the matching object, and the callbacks test the ones that may still be missing.
struct Recorder {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_buffer* buffer = nullptr;
    // The size of the buffer last made; pendingWidth and pendingHeight hold what the compositor
    // last proposed, and shownWidth and shownHeight what the last "size" line said. The three
    // differ while a resize is under way.
    int width = 0;
    int height = 0;
    int pendingWidth = 0;
    int pendingHeight = 0;
    int shownWidth = 0;
    int shownHeight = 0;
    // The last pointer position in surface coordinates. It has to be remembered because a button
    // event carries none.
    double x = 0;
    double y = 0;
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    // Starts empty, which mods() never returns, so the first modifiers event prints a line even
    // when no modifier is down.
    std::string lastMods;
    wl_data_device_manager* dataManager = nullptr;
    wl_data_device* dataDevice = nullptr;
    // The offers made to this client with their types; the clipboard's one.
    std::map<wl_data_offer*, std::vector<std::string>> offers;
    // Null while the clipboard is empty; otherwise also the key of its types in offers.
    wl_data_offer* selection = nullptr;
};

Recorder r;

// Standard output is fully buffered when it is not a terminal, so without the flush a line would
// stay in this process while a reader waits for it.
void line(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The letters come in the fixed order C, S, A, so Ctrl+Shift is "CS" whichever went down first.
// Other modifiers, such as Num Lock, leave no trace. Before the first keymap the answer is "-".
std::string mods() {
    if (r.state == nullptr) {
        return "-";
    }
    std::string m;
    auto on = [](const char* name) {
        // The call gives -1 for a modifier the keymap does not have, so only a value above zero
        // counts as active.
        return xkb_state_mod_name_is_active(r.state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    if (on(XKB_MOD_NAME_CTRL)) {
        m += 'C';
    }
    if (on(XKB_MOD_NAME_SHIFT)) {
        m += 'S';
    }
    if (on(XKB_MOD_NAME_ALT)) {
        m += 'A';
    }
    return m.empty() ? "-" : m;
}

// ---- the window --------------------------------------------------------------------------------

wl_buffer* makeBuffer(int width, int height) {
    // Four bytes a pixel, as XRGB8888 needs: 1024 x 768 gives a stride of 4096 and a size of
    // 3145728 bytes.
    const int stride = width * 4;
    const std::size_t size = static_cast<std::size_t>(stride) * height;
    const int fd = memfd_create("recorder", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        return nullptr;
    }
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The pixels only need to exist, not to look like anything. If the mapping fails, the file
    // still has its full length of zeros, and the buffer is made from that.
    if (pixels != MAP_FAILED) {
        std::memset(pixels, 0xee, size);
        munmap(pixels, size);
    }
    wl_shm_pool* pool = wl_shm_create_pool(r.shm, fd, static_cast<int32_t>(size));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and libwayland took its own duplicate of the
    // descriptor with the request, so both can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// A frame callback fires once and is then this client's to destroy. Configures that repeat the
// size, as when only the window's state changes, come through here too and print nothing.
void drawn(void*, wl_callback* callback, uint32_t) {
    wl_callback_destroy(callback);
    if (r.width != r.shownWidth || r.height != r.shownHeight) {
        r.shownWidth = r.width;
        r.shownHeight = r.height;
        line("size " + std::to_string(r.width) + " " + std::to_string(r.height));
    }
}

const wl_callback_listener kDrawnListener = {.done = drawn};

// Ends a configure sequence: toplevelConfigure() has stored the proposed size by now, and this
// applies it. The acknowledgement has to come before the commit that answers it.
void surfaceConfigure(void*, xdg_surface* surface, uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    // Zero means that the compositor leaves the size to the client; 640 x 480 is used then.
    const int width = r.pendingWidth > 0 ? r.pendingWidth : 640;
    const int height = r.pendingHeight > 0 ? r.pendingHeight : 480;
    // An unchanged size keeps its buffer, but the surface is still committed below to answer the
    // configure.
    if (r.buffer == nullptr || width != r.width || height != r.height) {
        if (r.buffer != nullptr) {
            wl_buffer_destroy(r.buffer);
        }
        r.buffer = makeBuffer(width, height);
        r.width = width;
        r.height = height;
    }
    wl_surface_attach(r.surface, r.buffer, 0, 0);
    wl_surface_damage(r.surface, 0, 0, width, height);
    // The size is told once the compositor has drawn the buffer: by then the window is where
    // the pointer can reach it.
    wl_callback* drawn = wl_surface_frame(r.surface);
    wl_callback_add_listener(drawn, &kDrawnListener, nullptr);
    // Attach, damage and the frame request are pending state that takes effect with this commit; a
    // frame request made after it would wait for the next one.
    wl_surface_commit(r.surface);
}

const xdg_surface_listener kSurfaceListener = {.configure = surfaceConfigure};

// Only stores the size, because the proposal is not complete until the xdg_surface configure event
// that follows.
void toplevelConfigure(void*, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    r.pendingWidth = width;
    r.pendingHeight = height;
}

void toplevelClose(void*, xdg_toplevel*) {
    line("close");
}

const xdg_toplevel_listener kToplevelListener = {.configure = toplevelConfigure,
                                                 .close = toplevelClose};

// A client that leaves pings unanswered may be treated as hung by the compositor.
void ping(void*, xdg_wm_base* base, uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}

const xdg_wm_base_listener kWmBaseListener = {.ping = ping};

// ---- the pointer -------------------------------------------------------------------------------

void pointerEnter(void*, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
    // A button can go down right after the pointer enters, with no motion between, so the entry
    // position counts as well.
    r.x = wl_fixed_to_double(x);
    r.y = wl_fixed_to_double(y);
}

// Empty, but needed: libwayland aborts when an event arrives whose listener entry is null. The
// same holds for the other empty handlers.
void pointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {}

void pointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    r.x = wl_fixed_to_double(x);
    r.y = wl_fixed_to_double(y);
}

// Coordinates are fractions, and floor() rather than a cast picks the pixel: 99.6 becomes 99, and
// -0.5 becomes -1 where a cast would give 0. Buttons other than left and right print their evdev
// code, so the middle one is 274.
void pointerButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
    std::string name = button == BTN_LEFT    ? "L"
                       : button == BTN_RIGHT ? "R"
                                             : std::to_string(button);
    // A pixel is the whole square from its corner on, as toolkits take it.
    line(std::string(state == WL_POINTER_BUTTON_STATE_PRESSED ? "press " : "release ") +
         std::to_string(static_cast<long>(std::floor(r.x))) + " " +
         std::to_string(static_cast<long>(std::floor(r.y))) + " " + name + " " + mods());
}

void pointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}

const wl_pointer_listener kPointerListener = {.enter = pointerEnter,
                                              .leave = pointerLeave,
                                              .motion = pointerMotion,
                                              .button = pointerButton,
                                              .axis = pointerAxis};

// ---- the keyboard ------------------------------------------------------------------------------

void keymapEvent(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    // The descriptor belongs to this client whatever the format, so each way out closes it.
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping outlives the descriptor.
    close(fd);
    if (text == MAP_FAILED) {
        return;
    }
    xkb_keymap* keymap = xkb_keymap_new_from_string(r.xkb, static_cast<const char*>(text),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    // The previous keymap and state stay in use when the new text does not compile.
    if (keymap == nullptr) {
        line("error keymap");
        return;
    }
    // A keymap can be replaced during the run, and later key codes make sense only under the new
    // one. Both calls accept null, which is the case for the first keymap. The new state starts
    // with no modifiers until modifiersEvent() fills it.
    xkb_state_unref(r.state);
    xkb_keymap_unref(r.keymap);
    r.keymap = keymap;
    r.state = xkb_state_new(keymap);
}

// The array of keys already held on entry is ignored, so those give no "key" line.
void keyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {
    line("focus");
}

void keyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {
    line("leave");
}

// Control characters and the backslash as \xNN, so every line stays one line.
std::string escaped(const std::string& text) {
    std::string shown;
    for (const char c0 : text) {
        // Where char is signed, the bytes of multi-byte UTF-8 are negative and would pass for
        // control characters. As unsigned they go through unchanged, while a newline becomes \x0a
        // and a backslash \x5c.
        const auto c = static_cast<unsigned char>(c0);
        if (c < 0x20 || c == 0x7f || c == '\\') {
            char e[8];
            std::snprintf(e, sizeof e, "\\x%02x", c);
            shown += e;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

// Reads the clipboard's text as an editor does on Ctrl+V: asks the owner for it and reads until
// the owner closes the pipe (at most ten seconds).
void paste() {
    const char* const kText = "text/plain;charset=utf-8";
    bool hasText = false;
    if (r.selection != nullptr) {
        for (const std::string& t : r.offers[r.selection]) {
            hasText = hasText || t == kText;
        }
    }
    if (!hasText) {
        line("paste");
        return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        line("error pipe");
        return;
    }
    wl_data_offer_receive(r.selection, kText, fds[1]);
    // The pipe reports its end only when every write end is closed, this process's own included;
    // otherwise the loop below would run into its timeout.
    close(fds[1]);
    // The loop below waits on the pipe alone and sends nothing, so the request has to leave the
    // buffer here or the owner would never hear of it.
    wl_display_flush(r.display);
    std::string text;
    for (;;) {
        pollfd in{fds[0], POLLIN, 0};
        // The ten seconds bound each wait and start again after every chunk. On a timeout the
        // error line is followed by a "paste" line with what had arrived.
        if (poll(&in, 1, 10000) <= 0) {
            line("error paste timed out");
            break;
        }
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    // Empty text still leaves a space after "paste", which tells it from a clipboard without text.
    line("paste " + escaped(text));
}

void keyEvent(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED || r.state == nullptr) {
        return;
    }
    // XKB keycodes are the evdev codes plus 8: the A key, 30, is looked up as 38.
    const xkb_keycode_t code = key + 8;
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(r.state, code);
    char name[64];
    xkb_keysym_get_name(sym, name, sizeof name);
    char text[64] = {};
    // xkbcommon applies Ctrl to the text, so Ctrl+V gives the control character 0x16 and the line
    // reads "key v C \x16". A key without text, such as F3, leaves the line ending in a space.
    xkb_state_key_get_utf8(r.state, code, text, sizeof text);
    line(std::string("key ") + name + " " + mods() + " " + escaped(text));
    // Both cases are tested because Shift or Caps Lock turns the keysym into V. The "key" line is
    // already out, so "paste" always follows it.
    if ((sym == XKB_KEY_v || sym == XKB_KEY_V) && mods().find('C') != std::string::npos) {
        paste();
    }
}

void modifiersEvent(void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                    uint32_t locked, uint32_t group) {
    if (r.state == nullptr) {
        return;
    }
    // The compositor's masks are the only source of modifier state; keyEvent() does not feed keys
    // into it, since xkbcommon's two ways of updating a state are not meant to be mixed. The group
    // goes in as the locked layout.
    xkb_state_update_mask(r.state, depressed, latched, locked, 0, 0, group);
    const std::string now = mods();
    if (now != r.lastMods) {
        r.lastMods = now;
        line("mods " + now);
    }
}

const wl_keyboard_listener kKeyboardListener = {.keymap = keymapEvent,
                                                .enter = keyboardEnter,
                                                .leave = keyboardLeave,
                                                .key = keyEvent,
                                                .modifiers = modifiersEvent};

// Runs again whenever the seat's devices change; the null checks keep a second pointer or
// keyboard, and with it doubled lines, from being made.
void seatCapabilities(void*, wl_seat* seat, uint32_t caps) {
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && r.pointer == nullptr) {
        r.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(r.pointer, &kPointerListener, nullptr);
    }
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && r.keyboard == nullptr) {
        r.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(r.keyboard, &kKeyboardListener, nullptr);
    }
}

const wl_seat_listener kSeatListener = {.capabilities = seatCapabilities};

// ---- the clipboard -----------------------------------------------------------------------------

void offerType(void*, wl_data_offer* offer, const char* mime) {
    r.offers[offer].emplace_back(mime);
}

const wl_data_offer_listener kOfferListener = {.offer = offerType};

void dataOffer(void*, wl_data_device*, wl_data_offer* offer) {
    // Creates the entry even if no type follows. The listener is added at once because the offer's
    // types are the next events, ahead of the selection event that names it.
    r.offers[offer];
    wl_data_offer_add_listener(offer, &kOfferListener, nullptr);
}

void dataSelection(void*, wl_data_device*, wl_data_offer* offer) {
    // The client has to destroy an offer that has been replaced. A null offer means the clipboard
    // was emptied, and paste() then finds no text.
    if (r.selection != nullptr && r.selection != offer) {
        r.offers.erase(r.selection);
        wl_data_offer_destroy(r.selection);
    }
    r.selection = offer;
}

void dataEnter(void*, wl_data_device*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t,
               wl_data_offer*) {}
void dataLeave(void*, wl_data_device*) {}
void dataMotion(void*, wl_data_device*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void dataDrop(void*, wl_data_device*) {}

const wl_data_device_listener kDataDeviceListener = {.data_offer = dataOffer,
                                                     .enter = dataEnter,
                                                     .leave = dataLeave,
                                                     .motion = dataMotion,
                                                     .drop = dataDrop,
                                                     .selection = dataSelection};

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        r.compositor =
            static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        r.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        r.wmBase =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(r.wmBase, &kWmBaseListener, nullptr);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && r.seat == nullptr) {
        // Binding version 1 limits the seat, and the pointer and keyboard made from it, to that
        // version's events, which the listeners cover in full. A higher version would need more
        // entries. Only the first seat is used.
        r.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        wl_seat_add_listener(r.seat, &kSeatListener, nullptr);
    } else if (std::strcmp(interface, wl_data_device_manager_interface.name) == 0) {
        r.dataManager = static_cast<wl_data_device_manager*>(
            wl_registry_bind(registry, name, &wl_data_device_manager_interface, 1));
    }
    // Globals come in no fixed order, so this is tried after each one, and whichever of the
    // manager and the seat comes last creates the device. Without a manager the client still runs,
    // and Ctrl+V prints a bare "paste".
    if (r.dataManager != nullptr && r.seat != nullptr && r.dataDevice == nullptr) {
        r.dataDevice = wl_data_device_manager_get_data_device(r.dataManager, r.seat);
        wl_data_device_add_listener(r.dataDevice, &kDataDeviceListener, nullptr);
    }
}

void globalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {.global = global, .global_remove = globalRemove};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s APP_ID\n", argv[0]);
        return 2;
    }
    r.display = wl_display_connect(nullptr);
    if (r.display == nullptr) {
        std::fprintf(stderr, "cannot connect to the compositor\n");
        return 1;
    }
    // Must exist before events are dispatched, as keymapEvent() compiles with it.
    r.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    wl_registry* registry = wl_display_get_registry(r.display);
    wl_registry_add_listener(registry, &kRegistryListener, nullptr);
    // The compositor announces its globals before it answers the roundtrip, so a pointer still
    // null afterwards means the interface is not offered.
    wl_display_roundtrip(r.display);
    if (r.compositor == nullptr || r.shm == nullptr || r.wmBase == nullptr || r.seat == nullptr) {
        std::fprintf(stderr, "the compositor lacks wl_compositor, wl_shm, xdg_wm_base or wl_seat\n");
        return 1;
    }
    r.surface = wl_compositor_create_surface(r.compositor);
    r.xdgSurface = xdg_wm_base_get_xdg_surface(r.wmBase, r.surface);
    xdg_surface_add_listener(r.xdgSurface, &kSurfaceListener, nullptr);
    r.toplevel = xdg_surface_get_toplevel(r.xdgSurface);
    xdg_toplevel_add_listener(r.toplevel, &kToplevelListener, nullptr);
    xdg_toplevel_set_app_id(r.toplevel, argv[1]);
    xdg_toplevel_set_title(r.toplevel, argv[1]);
    // Null leaves the choice of output to the compositor.
    xdg_toplevel_set_fullscreen(r.toplevel, nullptr);
    // This first commit carries no buffer on purpose: xdg-shell forbids one before the first
    // configure. It asks for that configure, and surfaceConfigure() then attaches the pixels.
    wl_surface_commit(r.surface);
    // Sends pending requests, then blocks for events and runs the callbacks. It turns negative
    // when the connection breaks, as when the compositor exits, and that counts as a normal end.
    while (wl_display_dispatch(r.display) >= 0) {
    }
    return 0;
}
