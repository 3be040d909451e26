/*
 * Runs a second Wayland client in a forked child and drives it over two pipes, one line per
 * command. The test's side writes "hold", "clear" or "read" and collects lines until the one that
 * ends the answer: "held", "cleared", "end" or "failed". Clipboard bytes travel as hex, so neither
 * spaces nor line breaks in them can upset the lines. In the child, Wayland callbacks keep one
 * global state up to date; they run whenever the child pumps or makes a roundtrip. Call ready()
 * before any command: it tells whether the child came up and found what it needs.
 */
#include "clipboard_owner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "wayland/recorder_client.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace tapvane::portaltest {

namespace {

// Two lower-case digits a byte: "Hi\n" becomes "48690a". No bytes become "-", because the reader
// splits a line at white space and an empty word would vanish, shifting the words after it.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += digits[(static_cast<unsigned char>(c) >> 4) & 0xf];
        out += digits[static_cast<unsigned char>(c) & 0xf];
    }
    return out.empty() ? "-" : out;
}

// Takes two digits at a time: "4869" gives 0x48, 0x69, which is "Hi". A single digit left at the
// end is ignored, and a pair that does not start with a hex digit makes std::stoi throw.
std::string unhex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    }
    return out;
}

// ---- the child ---------------------------------------------------------------------------------

struct Owner {
    wl_display* display = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    // The types of each offer announced so far, in the order they came; an entry goes when its
    // offer stops being the selection.
    std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offers;
    // The offer now on the clipboard; null when the clipboard is empty.
    zwlr_data_control_offer_v1* selection = nullptr;
    // What this program itself holds, kept for as long as the compositor may ask for it, that is
    // until `cancelled`.
    std::map<zwlr_data_control_source_v1*, ClipboardContent> sources;
};

// The listeners are registered with a null user pointer, so the callbacks find their state here.
Owner o;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    // Stdout is a pipe here and so fully buffered; without the flush the line would stay in the
    // child while the test waits for it.
    std::fflush(stdout);
}

// The compositor calls for the bytes of one type whenever some program pastes. A write may take
// part of them, hence the loop. Closing `fd` is what tells the reader that the data is complete;
// it happens for an unknown type too, which then reads as empty.
void sendData(void*, zwlr_data_control_source_v1* source, const char* mime, int fd) {
    for (const auto& [type, bytes] : o.sources[source]) {
        if (type == mime) {
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
        }
    }
    close(fd);
}

// Comes once another source, or an empty selection, has replaced this one: no further request for
// its bytes will follow.
void cancelled(void*, zwlr_data_control_source_v1* source) {
    o.sources.erase(source);
    zwlr_data_control_source_v1_destroy(source);
}

const zwlr_data_control_source_v1_listener kSourceListener = {.send = sendData,
                                                              .cancelled = cancelled};

void offerType(void*, zwlr_data_control_offer_v1* offer, const char* mime) {
    o.offers[offer].emplace_back(mime);
}

const zwlr_data_control_offer_v1_listener kOfferListener = {.offer = offerType};

// The offer's types arrive as events right after this one, so the listener has to be attached
// here; events for an object without a listener are lost.
void dataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    o.offers[offer];
    zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, nullptr);
}

// A null `offer` means an empty clipboard. The previous offer belongs to the client and is
// destroyed here, unless the same one is announced again.
void selection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    if (o.selection != nullptr && o.selection != offer) {
        o.offers.erase(o.selection);
        zwlr_data_control_offer_v1_destroy(o.selection);
    }
    o.selection = offer;
}

void finished(void*, zwlr_data_control_device_v1*) {}

const zwlr_data_control_device_v1_listener kDeviceListener = {
    .data_offer = dataOffer, .selection = selection, .finished = finished};

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    // The first seat is kept where there are several.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && o.seat == nullptr) {
        o.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
        // Version 1 of the protocol has just the three device events that kDeviceListener handles;
        // the primary selection came with version 2.
        o.manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    }
}

void globalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {.global = global, .global_remove = globalRemove};

// Reads and dispatches what the compositor sent, waiting at most `ms` for it and for `extra`.
void pump(int extra, int ms) {
    // libwayland refuses to prepare a read while events are still queued, so they are dispatched
    // first. Once prepared, the read must be either done or cancelled, which the two branches
    // below see to.
    while (wl_display_prepare_read(o.display) != 0) {
        wl_display_dispatch_pending(o.display);
    }
    // Requests have to leave before the wait, or the compositor would have nothing to answer.
    wl_display_flush(o.display);
    pollfd fds[2] = {{wl_display_get_fd(o.display), POLLIN, 0}, {extra, POLLIN, 0}};
    // `extra` merely ends the wait early; its bytes are left for the caller. With a negative
    // `extra` the display alone is polled.
    if (poll(fds, extra >= 0 ? 2 : 1, ms) > 0 && (fds[0].revents & POLLIN) != 0) {
        wl_display_read_events(o.display);
    } else {
        wl_display_cancel_read(o.display);
    }
    wl_display_dispatch_pending(o.display);
}

void readAll() {
    // Brings in any change of the selection the compositor has already sent, so the answer is
    // about the clipboard as it is now.
    wl_display_roundtrip(o.display);
    if (o.selection == nullptr) {
        say("end");
        return;
    }
    // A copy, because pump() below may deliver a new selection, and that erases the entry in
    // `offers`.
    const std::vector<std::string> types = o.offers[o.selection];
    for (const std::string& mime : types) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            say("failed");
            return;
        }
        // Must not block: while the pipe is empty this loop has to go on serving Wayland events,
        // and the request itself is sent by the flush in pump().
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        zwlr_data_control_offer_v1_receive(o.selection, mime.c_str(), fds[1]);
        // libwayland has its own duplicate for the request. Were this end left open, the read
        // below would never see the end of the data.
        close(fds[1]);
        std::string bytes;
        // Each type gets its own deadline, looked at only when there is nothing to read.
        const auto deadline = std::chrono::steady_clock::now() + wltest::kPatience;
        for (;;) {
            char buffer[4096];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n > 0) {
                bytes.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                break;
            } else if (std::chrono::steady_clock::now() > deadline) {
                close(fds[0]);
                say("failed");
                return;
            } else {
                // This program may be the owner itself.
                pump(fds[0], 50);
            }
        }
        close(fds[0]);
        // For "hi" as plain text: "type text/plain 6869".
        say("type " + mime + " " + hex(bytes));
    }
    say("end");
}

[[noreturn]] void runChild(int in) {
    o.display = wl_display_connect(nullptr);
    if (o.display == nullptr) {
        say("unready no compositor");
        _exit(1);
    }
    wl_registry* registry = wl_display_get_registry(o.display);
    wl_registry_add_listener(registry, &kRegistryListener, nullptr);
    // The first roundtrip brings the globals, the one after the device is made brings the current
    // selection; "ready" is said after both.
    wl_display_roundtrip(o.display);
    if (o.seat == nullptr || o.manager == nullptr) {
        say("unready the compositor offers no data control");
        _exit(1);
    }
    o.device = zwlr_data_control_manager_v1_get_data_device(o.manager, o.seat);
    zwlr_data_control_device_v1_add_listener(o.device, &kDeviceListener, nullptr);
    wl_display_roundtrip(o.display);
    say("ready");
    // pump() also returns for a Wayland event or after its second is up, with no command waiting;
    // a blocking read would then stop the child from serving its clipboard.
    fcntl(in, F_SETFL, fcntl(in, F_GETFL) | O_NONBLOCK);
    // A read may end within a line or bring several: "cle" and then "ar\nread\n" gives "clear" and
    // "read".
    std::string partial;
    for (;;) {
        pump(in, 1000);
        char buffer[4096];
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) {
            // The test closed its end. _exit skips the exit handlers and stdio buffers inherited
            // from the test process by the fork.
            _exit(0);
        }
        if (n > 0) {
            partial.append(buffer, static_cast<std::size_t>(n));
        }
        std::size_t end;
        while ((end = partial.find('\n')) != std::string::npos) {
            std::istringstream words(partial.substr(0, end));
            partial.erase(0, end + 1);
            std::string command;
            words >> command;
            if (command == "hold") {
                zwlr_data_control_source_v1* source =
                    zwlr_data_control_manager_v1_create_data_source(o.manager);
                zwlr_data_control_source_v1_add_listener(source, &kSourceListener, nullptr);
                ClipboardContent content;
                for (std::string mime, bytes; words >> mime >> bytes;) {
                    zwlr_data_control_source_v1_offer(source, mime.c_str());
                    content.emplace_back(mime, bytes == "-" ? "" : unhex(bytes));
                }
                // Stored before the roundtrip, during which a request for the bytes may already
                // arrive. "held" follows the roundtrip, so by then the compositor has handled the
                // new selection.
                o.sources[source] = content;
                zwlr_data_control_device_v1_set_selection(o.device, source);
                wl_display_roundtrip(o.display);
                say("held");
            } else if (command == "clear") {
                zwlr_data_control_device_v1_set_selection(o.device, nullptr);
                wl_display_roundtrip(o.display);
                say("cleared");
            } else if (command == "read") {
                readAll();
            }
        }
    }
}

}  // namespace

// If a pipe cannot be made, there is no child and `out_` stays null, which ready() reports as a
// program that did not start.
ClipboardOwner::ClipboardOwner() {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // The signal covers a parent that dies from here on. One that died between fork and this
        // call is noticed by comparing the parent's id, taken before the fork.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(1);
        }
        // The child must not keep the writing end of its own input, or it would not see the end
        // when the test closes it. Its stdout becomes the answer pipe, which say() prints to.
        close(in[1]);
        close(out[0]);
        dup2(out[1], 1);
        runChild(in[0]);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = std::make_unique<testsupport::LineReader>(out[0]);
}

ClipboardOwner::~ClipboardOwner() {
    if (in_ >= 0) {
        close(in_);
    }
    // Does not wait for the child to notice the closed pipe; waitpid then reaps it, so no zombie
    // is left behind.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

bool ClipboardOwner::ready(std::string* why) {
    std::string found;
    if (!out_ || !out_->waitFor(
                     [&](const std::vector<std::string>& lines) {
                         for (const std::string& l : lines) {
                             // Both are tests for a prefix; "unready" does not match the first,
                             // and carries its reason after the word.
                             if (l.rfind("ready", 0) == 0 || l.rfind("unready", 0) == 0) {
                                 found = l;
                                 return true;
                             }
                         }
                         return false;
                     },
                     wltest::kPatience)) {
        *why = "the clipboard's program did not start";
        return false;
    }
    *why = found;
    return found == "ready";
}

std::optional<std::vector<std::string>> ClipboardOwner::ask(const std::string& command,
                                                            const std::string& last) {
    // Counted before the command is sent: lines from here on belong to this answer, so the "held"
    // of an earlier hold cannot end this one.
    const std::size_t from = out_->lines().size();
    const std::string line = command + "\n";
    if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        return std::nullopt;
    }
    std::vector<std::string> answer;
    const bool answered = out_->waitFor(
        [&](const std::vector<std::string>& lines) {
            for (std::size_t i = from; i < lines.size(); ++i) {
                if (lines[i] == last || lines[i] == "failed") {
                    answer.assign(lines.begin() + static_cast<std::ptrdiff_t>(from),
                                  lines.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                    return true;
                }
            }
            return false;
        },
        wltest::kPatience);
    if (!answered || answer.back() == "failed") {
        return std::nullopt;
    }
    // Drops the ending line: "type text/plain 6869", "end" leaves the one line with the type.
    answer.pop_back();
    return answer;
}

// Sends type and bytes in turn, as in "hold text/plain 6869 text/html -". A type must hold no
// white space, since the child splits the line there.
bool ClipboardOwner::hold(const ClipboardContent& content) {
    std::string command = "hold";
    for (const auto& [mime, bytes] : content) {
        command += " " + mime + " " + hex(bytes);
    }
    return ask(command, "held").has_value();
}

bool ClipboardOwner::clear() {
    return ask("clear", "cleared").has_value();
}

std::optional<ClipboardContent> ClipboardOwner::read() {
    const auto lines = ask("read", "end");
    if (!lines) {
        return std::nullopt;
    }
    ClipboardContent content;
    for (const std::string& l : *lines) {
        std::istringstream words(l);
        std::string word, mime, bytes;
        if (words >> word >> mime >> bytes && word == "type") {
            content.emplace_back(mime, bytes == "-" ? "" : unhex(bytes));
        }
    }
    return content;
}

}  // namespace tapvane::portaltest
