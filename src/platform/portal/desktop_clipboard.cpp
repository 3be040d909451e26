/*
 * Puts a text on a Wayland session's clipboard for a paste and afterwards gives the user's own
 * contents back, over the wlr data-control protocol. put saves what is there and offers the text,
 * the paste key goes out, waitUntilRead serves events until the text is fetched, and restore
 * offers the saved bytes again. Setting a selection hands over no bytes: the source has to stay in
 * sources_ and events have to be pumped, so that sendEvent can answer whoever reads. The callbacks
 * run inside pump and roundtrip, so selection_, mine_, textSource_ and device_ can change across a
 * call to either.
 */
#include "platform/portal/desktop_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace tapvane::platform::portal {

namespace {

using Clock = std::chrono::steady_clock;

// How long a paste may take to be read, and the user's clipboard to be read, on a busy machine.
constexpr int kReadPatienceMs = 3000;
constexpr int kSavePatienceMs = 2000;
// The most of the user's clipboard kept: beyond it, the paste route is not taken.
constexpr std::size_t kMostKept = 64u << 20;

// The types a text is offered in: what Wayland clients ask for and what X clients do through
// XWayland.
const char* const kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING",
                                  "TEXT", "STRING"};

// X selection targets that name no data, which XWayland may offer: never read, never kept.
bool isXMetaTarget(const std::string& mime) {
    return mime == "TARGETS" || mime == "MULTIPLE" || mime == "TIMESTAMP" ||
           mime == "SAVE_TARGETS" || mime == "DELETE";
}

// Never negative, because poll takes a negative timeout as "wait without end". Fractions are cut
// off: with 0.9 ms left the answer is already 0, which callers treat as expired.
int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// The listeners of every object, made of the class's callbacks.
namespace {
struct Listeners {
    wl_registry_listener registry;
    wl_keyboard_listener keyboard;
    zwlr_data_control_device_v1_listener device;
    zwlr_data_control_offer_v1_listener offer;
    zwlr_data_control_source_v1_listener source;
};
}  // namespace

static const Listeners& listeners();

// Returns nullptr when there is no display or the connection fails. A compositor without the
// data-control manager still gives an object: device_ stays null, and put then returns false.
std::unique_ptr<DesktopClipboard> DesktopClipboard::open() {
    std::unique_ptr<DesktopClipboard> c(new DesktopClipboard);
    c->display_ = wl_display_connect(nullptr);
    if (c->display_ == nullptr) {
        return nullptr;
    }
    c->xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    c->registry_ = wl_display_get_registry(c->display_);
    wl_registry_add_listener(c->registry_, &listeners().registry, c.get());
    // The globals, then the keyboard's keymap and the device's first selection.
    if (!c->roundtrip() || !c->roundtrip()) {
        return nullptr;
    }
    return c;
}

// Also runs for an object that open gave up on halfway, hence the null tests. Every proxy has to
// be destroyed before wl_display_disconnect, and the flush before it sends the queued destroy
// requests. The two xkb unref calls accept null.
DesktopClipboard::~DesktopClipboard() {
    for (auto& [source, held] : sources_) {
        zwlr_data_control_source_v1_destroy(source);
    }
    for (auto& [offer, types] : offers_) {
        zwlr_data_control_offer_v1_destroy(offer);
    }
    if (device_ != nullptr) {
        zwlr_data_control_device_v1_destroy(device_);
    }
    if (manager_ != nullptr) {
        zwlr_data_control_manager_v1_destroy(manager_);
    }
    if (keyboard_ != nullptr) {
        wl_keyboard_destroy(keyboard_);
    }
    if (seat_ != nullptr) {
        wl_seat_destroy(seat_);
    }
    if (registry_ != nullptr) {
        wl_registry_destroy(registry_);
    }
    if (display_ != nullptr) {
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
    xkb_keymap_unref(keymap_);
    xkb_context_unref(xkb_);
}

int DesktopClipboard::fd() const {
    return wl_display_get_fd(display_);
}

// One step of the event loop: waits up to timeoutMs for the Wayland connection and, when extra is
// not negative, for that descriptor too, then runs the callbacks. Returns what poll reported for
// extra, or POLLERR when the connection failed. As extra itself can report POLLERR, a caller that
// passes one has to ask wl_display_get_error which of the two it was.
short DesktopClipboard::pump(int extra, short events, int timeoutMs) {
    // wl_display_prepare_read refuses while events are still queued, so these are dispatched
    // first. Once it succeeds, exactly one of read_events and cancel_read has to follow, which the
    // two branches after poll see to.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) {
            return POLLERR;
        }
    }
    // Requests still in the buffer have to leave before the wait, or the reply being waited for
    // might never be asked for.
    wl_display_flush(display_);
    pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {extra, events, 0}};
    const int n = poll(fds, extra >= 0 ? 2 : 1, timeoutMs);
    if (n > 0 && (fds[0].revents & POLLIN) != 0) {
        if (wl_display_read_events(display_) < 0) {
            return POLLERR;
        }
    } else {
        wl_display_cancel_read(display_);
        if (n > 0 && (fds[0].revents & (POLLERR | POLLHUP)) != 0) {
            return POLLERR;
        }
    }
    if (wl_display_dispatch_pending(display_) < 0) {
        return POLLERR;
    }
    wl_display_flush(display_);
    return extra >= 0 && n > 0 ? fds[1].revents : 0;
}

bool DesktopClipboard::roundtrip() {
    return wl_display_roundtrip(display_) >= 0;
}

bool DesktopClipboard::processEvents() {
    pump(-1, 0, 0);
    return wl_display_get_error(display_) == 0;
}

// Tells whether the keymap's first layout has the keysym on one of its first two levels, usually
// plain and with Shift. A symbol found only on the third level, as with AltGr, or only in a second
// layout gives false. Answers are cached until keymapEvent installs another keymap.
bool DesktopClipboard::typeable(std::uint32_t keysym) {
    // With no keymap there is nothing to search, so every symbol counts as typeable; this answer
    // is not cached, since a keymap may still arrive.
    if (keymap_ == nullptr) {
        return true;
    }
    if (const auto it = typeable_.find(keysym); it != typeable_.end()) {
        return it->second;
    }
    bool found = false;
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap_);
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_); code <= last && !found; ++code) {
        // Keycodes between the lowest and the highest may have no symbols at all.
        if (xkb_keymap_num_layouts_for_key(keymap_, code) == 0) {
            continue;
        }
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, code, 0);
        for (xkb_level_index_t level = 0; level < levels && level < 2 && !found; ++level) {
            const xkb_keysym_t* syms = nullptr;
            const int n = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, level, &syms);
            for (int i = 0; i < n; ++i) {
                found = found || syms[i] == keysym;
            }
        }
    }
    typeable_[keysym] = found;
    return found;
}

// Copies the current selection into out, one entry for each type offered except X meta targets. An
// empty clipboard is a success with an empty out. False means that some type could not be read to
// its end, and out may then hold only the types before it, so it must not be taken for the whole
// clipboard.
bool DesktopClipboard::readSelection(Held* out) {
    out->clear();
    if (selection_ == nullptr) {
        return true;
    }
    // One deadline for all types together, not one for each.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kSavePatienceMs);
    std::size_t total = 0;
    // A copy, because pump can deliver a new selection, whose callback erases this entry from
    // offers_ while the loop is still running.
    const std::vector<std::string> types = offers_[selection_];
    for (const std::string& mime : types) {
        if (isXMetaTarget(mime) || selection_ == nullptr) {
            continue;
        }
        // Only this end waits for nothing: the owner writes as it would to any reader.
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            return false;
        }
        // Non-blocking, so that an empty pipe gives EAGAIN and the loop can go on to pump Wayland
        // events instead of hanging in read.
        fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
        zwlr_data_control_offer_v1_receive(selection_, mime.c_str(), pipeFds[1]);
        // The write end has to be closed here, or read would never report the end of the data: the
        // pipe would still have a writer in this process. libwayland duplicates a descriptor when
        // it queues the request, so the owner still gets its own.
        close(pipeFds[1]);
        std::string bytes;
        bool ended = false;
        while (!ended) {
            char buffer[65536];
            const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
            if (got > 0) {
                bytes.append(buffer, static_cast<std::size_t>(got));
                // The limit covers all types together: with 40 MiB kept from earlier types, a type
                // that passes 24 MiB exceeds the 64 MiB, ended stays false and the whole read
                // fails.
                if (total + bytes.size() > kMostKept) {
                    break;
                }
                continue;
            }
            if (got == 0) {
                ended = true;
                break;
            }
            if (errno != EAGAIN && errno != EINTR) {
                break;
            }
            const int left = remainingMs(deadline);
            if (left == 0) {
                break;
            }
            // The owner may be this client itself: its sources are served while waiting.
            if ((pump(pipeFds[0], POLLIN, left) & POLLERR) != 0 &&
                wl_display_get_error(display_) != 0) {
                break;
            }
        }
        close(pipeFds[0]);
        // Only an end of data counts as complete; the limit, the deadline and an error all leave
        // the loop with ended false.
        if (!ended) {
            return false;
        }
        total += bytes.size();
        out->emplace_back(mime, std::move(bytes));
    }
    return true;
}

// Makes data the clipboard, with this client as its owner, and returns the source that serves it.
// Empty data clears the clipboard and returns nullptr. The source replaced by this stays in
// sources_ until the compositor cancels it, so a reader already asking for it is still served.
zwlr_data_control_source_v1* DesktopClipboard::hold(Held data) {
    if (data.empty()) {
        zwlr_data_control_device_v1_set_selection(device_, nullptr);
        mine_ = nullptr;
        return nullptr;
    }
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(manager_);
    zwlr_data_control_source_v1_add_listener(source, &listeners().source, this);
    for (const auto& [mime, bytes] : data) {
        zwlr_data_control_source_v1_offer(source, mime.c_str());
    }
    // The bytes are stored before set_selection, so they are in place when the first send event
    // looks them up.
    sources_[source] = std::move(data);
    zwlr_data_control_device_v1_set_selection(device_, source);
    mine_ = source;
    return source;
}

// Saves the clipboard, then offers text under each of kTextTypes. On true, the paste key can go
// out, followed by waitUntilRead and restore. False before hold is reached leaves the clipboard as
// it was.
bool DesktopClipboard::put(const std::string& text) {
    // The round trip brings in selection and cancelled events still on their way, so mine_ and
    // selection_ are up to date before they decide what gets saved.
    if (device_ == nullptr || !roundtrip()) {
        return false;
    }
    Held saved;
    if (mine_ != nullptr && sources_.count(mine_) != 0) {
        // The clipboard is still the one this client put back last time: its own bytes.
        saved = sources_[mine_];
    } else if (!readSelection(&saved)) {
        // What the user has there could not be kept: better not typed than lost.
        return false;
    }
    saved_ = std::move(saved);
    savedSome_ = true;
    Held data;
    for (const char* mime : kTextTypes) {
        data.emplace_back(mime, text);
    }
    textRead_ = false;
    textSource_ = hold(std::move(data));
    // The compositor has the new selection before the paste key goes out.
    return roundtrip();
}

// Serves events until the text has been fetched once, and returns whether it was. It gives up
// early when the source is cancelled, since another client then owns the clipboard, or when the
// connection fails. Nobody can read the text unless events are pumped here, as the bytes come from
// this process.
bool DesktopClipboard::waitUntilRead() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kReadPatienceMs);
    while (!textRead_ && textSource_ != nullptr && remainingMs(deadline) > 0) {
        if ((pump(-1, 0, remainingMs(deadline)) & POLLERR) != 0) {
            break;
        }
    }
    return textRead_;
}

// Offers the saved bytes again, or clears the clipboard if it was empty before. Works once for
// each put: savedSome_ is lowered first, so a second call does nothing. The restored contents are
// served by this client, so they need processEvents to go on being called.
void DesktopClipboard::restore() {
    if (!savedSome_ || device_ == nullptr) {
        return;
    }
    savedSome_ = false;
    // Cleared before the new source is made, so a late request for the text no longer sets
    // textRead_.
    textSource_ = nullptr;
    hold(std::move(saved_));
    saved_.clear();
    wl_display_flush(display_);
}

// ---- events ------------------------------------------------------------------------------------

void DesktopClipboard::registryGlobal(void* data, wl_registry* registry, std::uint32_t name,
                                      const char* interface, std::uint32_t version) {
    auto* self = static_cast<DesktopClipboard*>(data);
    (void)version;
    // Only the first seat is used. Version 1 is asked for, so events added later, such as the
    // keyboard's repeat_info, are not sent, and its null entry in the listeners is never called.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat_ == nullptr) {
        self->seat_ =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        // The keymap comes with the keyboard, whether or not it has a focus here.
        self->keyboard_ = wl_seat_get_keyboard(self->seat_);
        wl_keyboard_add_listener(self->keyboard_, &listeners().keyboard, self);
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 &&
               self->manager_ == nullptr) {
        self->manager_ = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    }
    // The seat and the manager can be announced in either order; the device is made as soon as
    // both are there.
    if (self->seat_ != nullptr && self->manager_ != nullptr && self->device_ == nullptr) {
        self->device_ = zwlr_data_control_manager_v1_get_data_device(self->manager_, self->seat_);
        zwlr_data_control_device_v1_add_listener(self->device_, &listeners().device, self);
    }
}

void DesktopClipboard::registryRemove(void*, wl_registry*, std::uint32_t) {}

void DesktopClipboard::keymapEvent(void* data, wl_keyboard*, std::uint32_t format, int fd,
                                   std::uint32_t size) {
    auto* self = static_cast<DesktopClipboard*>(data);
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    if (text == MAP_FAILED) {
        return;
    }
    // strnlen stops at the terminating zero, or at size when there is none, so parsing does not
    // run past the mapping.
    xkb_keymap* keymap =
        xkb_keymap_new_from_buffer(self->xkb_, static_cast<const char*>(text),
                                   strnlen(static_cast<const char*>(text), size),
                                   XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    // A keymap that cannot be parsed leaves the previous one and its cached answers in use.
    if (keymap != nullptr) {
        xkb_keymap_unref(self->keymap_);
        self->keymap_ = keymap;
        self->typeable_.clear();
    }
}

// The compositor introduces an offer here, then names its types through offerType, and only then
// says through selection that it is the clipboard. The listener therefore has to be attached at
// once.
void DesktopClipboard::dataOffer(void* data, zwlr_data_control_device_v1*,
                                 zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<DesktopClipboard*>(data);
    // Indexing creates the empty entry that offerType fills.
    self->offers_[offer];
    zwlr_data_control_offer_v1_add_listener(offer, &listeners().offer, self);
}

// Takes over the new offer and destroys the one it replaces. A null offer means that the clipboard
// is empty, which readSelection treats as nothing to save.
void DesktopClipboard::selection(void* data, zwlr_data_control_device_v1*,
                                 zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<DesktopClipboard*>(data);
    if (self->selection_ != nullptr && self->selection_ != offer) {
        self->offers_.erase(self->selection_);
        zwlr_data_control_offer_v1_destroy(self->selection_);
    }
    self->selection_ = offer;
}

// The compositor has retired the device. With device_ null, put fails and restore does nothing,
// instead of sending requests through a dead object.
void DesktopClipboard::finished(void* data, zwlr_data_control_device_v1*) {
    auto* self = static_cast<DesktopClipboard*>(data);
    zwlr_data_control_device_v1_destroy(self->device_);
    self->device_ = nullptr;
}

void DesktopClipboard::offerType(void* data, zwlr_data_control_offer_v1* offer,
                                 const char* mime) {
    static_cast<DesktopClipboard*>(data)->offers_[offer].emplace_back(mime);
}

// Answers a reader of one of this client's sources by writing the bytes held for the type into its
// pipe. An unknown source or type gets no bytes, just the closed pipe. The bytes are used in
// place: the loop waits with poll and not pump, so no callback can erase them meanwhile.
void DesktopClipboard::sendEvent(void* data, zwlr_data_control_source_v1* source,
                                 const char* mime, int fd) {
    auto* self = static_cast<DesktopClipboard*>(data);
    const auto held = self->sources_.find(source);
    const std::string* bytes = nullptr;
    if (held != self->sources_.end()) {
        for (const auto& [type, b] : held->second) {
            if (type == mime) {
                bytes = &b;
            }
        }
    }
    // Written without waiting on a reader that never reads for longer than the patience.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kReadPatienceMs);
    std::size_t done = 0;
    while (bytes != nullptr && done < bytes->size()) {
        // A pipe takes only as much as it has room for, so a long text goes out in pieces: of
        // 100000 bytes, a first write of 65536 leaves done at 65536, and the next one starts there
        // with 34464 to go.
        const ssize_t n = write(fd, bytes->data() + done, bytes->size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
        pollfd out{fd, POLLOUT, 0};
        if (remainingMs(deadline) == 0 || poll(&out, 1, remainingMs(deadline)) <= 0) {
            break;
        }
    }
    // Closing is what tells the reader that the data has ended, so it happens on every path.
    close(fd);
    if (source == self->textSource_) {
        self->textRead_ = true;
    }
}

// The source is no longer the clipboard, because another client or a later hold replaced it. After
// a later hold, mine_ already names the new source, so the comparison below leaves it alone. After
// another client's copy mine_ becomes null, and the next put reads the clipboard through
// readSelection instead of reusing its own bytes.
void DesktopClipboard::cancelled(void* data, zwlr_data_control_source_v1* source) {
    auto* self = static_cast<DesktopClipboard*>(data);
    self->sources_.erase(source);
    zwlr_data_control_source_v1_destroy(source);
    if (source == self->textSource_) {
        self->textSource_ = nullptr;
    }
    if (source == self->mine_) {
        self->mine_ = nullptr;
    }
}

// Static, because libwayland keeps the pointer to a listener and does not copy it: the tables have
// to outlive every object they were added to.
static const Listeners& listeners() {
    static const Listeners all = {
        .registry = {.global = &DesktopClipboard::registryGlobal,
                     .global_remove = &DesktopClipboard::registryRemove},
        .keyboard = {.keymap = &DesktopClipboard::keymapEvent,
                     .enter = [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
                     .leave = [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
                     .key = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                               std::uint32_t) {},
                     .modifiers = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t,
                                     std::uint32_t, std::uint32_t, std::uint32_t) {},
                     .repeat_info = nullptr},
        .device = {.data_offer = &DesktopClipboard::dataOffer,
                   .selection = &DesktopClipboard::selection,
                   .finished = &DesktopClipboard::finished},
        .offer = {.offer = &DesktopClipboard::offerType},
        .source = {.send = &DesktopClipboard::sendEvent,
                   .cancelled = &DesktopClipboard::cancelled},
    };
    return all;
}

}  // namespace tapvane::platform::portal
