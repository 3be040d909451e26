/*
 * Drives the desktop portal over one sd-bus connection, with all traffic going through PortalBus.
 * Its request() sends a call and dispatches the bus until the matching Response signal arrives,
 * while call() serves methods that return directly. Shortcut signals are collected in a list, but
 * only while waitUntil() dispatches. startRemoteDesktop() has to succeed first, since pointerTo(),
 * button(), key() and chord() need the session it returns, and pointerTo() its stream too.
 * createShortcuts() opens a separate session, whose real key bindings boundKeys() then reads from
 * KWin's service.
 */
#pragma once

// A test's own client of the portals in the KDE session: a connection to the session's bus with
// the portals' Request/Response pattern, a RemoteDesktop session to press keys and move the
// pointer with, GlobalShortcuts sessions, KWin's shortcut service, and the program started
// inside the session.

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kde_session.h"
#include "program_in_desktop.h"
#include "wayland/recorder_client.h"

namespace tapvane::portaltest::kdeclient {

using wltest::kPatience;

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kGlobalShortcuts = "org.freedesktop.portal.GlobalShortcuts";

// RemoteDesktop's device types and ScreenCast's source types.
constexpr uint32_t kKeyboard = 1;
// Device types are bits: kKeyboard | kPointer is 1 | 2 = 3, which asks for both.
constexpr uint32_t kPointer = 2;
constexpr uint32_t kMonitor = 1;

// A shortcut as GlobalShortcuts takes it: its id, description and preferred trigger.
struct Shortcut {
    // Signals, listings and boundKeys() all name the shortcut by this id.
    std::string id;
    std::string description;
    // Only a wish: the keys really bound are read back with boundKeys().
    std::string trigger;
};

// One option of an a{sv}: a string, an unsigned, a boolean or a list of shortcuts.
struct Option {
    std::string key;
    // Picks the one member that appendOptions() sends: text for 's', number for 'u' and 'b',
    // shortcuts otherwise.
    char type;  // 's', 'u', 'b' or 'S' (a(sa{sv}))
    std::string text;
    uint32_t number = 0;
    std::vector<Shortcut> shortcuts;
};

inline Option text(std::string key, std::string value) {
    return {std::move(key), 's', std::move(value), 0, {}};
}
inline Option number(std::string key, uint32_t value) {
    return {std::move(key), 'u', {}, value, {}};
}
// The boolean is kept in `number` as 1 or 0.
inline Option flag(std::string key, bool value) {
    return {std::move(key), 'b', {}, value ? 1u : 0u, {}};
}
inline Option shortcutList(std::vector<Shortcut> shortcuts) {
    return {"shortcuts", 'S', {}, 0, std::move(shortcuts)};
}

// Writes a variant holding an array of structs. Containers close in the reverse of the order they
// were opened, and once a step has failed, r stays negative and the remaining steps are skipped,
// so the first error is what the caller gets.
inline int appendShortcuts(sd_bus_message* m, const std::vector<Shortcut>& shortcuts) {
    int r = sd_bus_message_open_container(m, 'v', "a(sa{sv})");
    r = r < 0 ? r : sd_bus_message_open_container(m, 'a', "(sa{sv})");
    for (const Shortcut& s : shortcuts) {
        r = r < 0 ? r : sd_bus_message_open_container(m, 'r', "sa{sv}");
        // The 2 is the number of dictionary entries that follow, each given as key, variant
        // signature and value. It has to change with the list of entries.
        r = r < 0 ? r
                  : sd_bus_message_append(m, "sa{sv}", s.id.c_str(), 2, "description", "s",
                                          s.description.c_str(), "preferred_trigger", "s",
                                          s.trigger.c_str());
        r = r < 0 ? r : sd_bus_message_close_container(m);
    }
    r = r < 0 ? r : sd_bus_message_close_container(m);
    return r < 0 ? r : sd_bus_message_close_container(m);
}

// An empty list still writes an empty a{sv}, which noOptions() relies on: the argument must be
// present even with nothing in it.
inline int appendOptions(sd_bus_message* m, const std::vector<Option>& options) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    for (const Option& o : options) {
        if (r < 0) {
            return r;
        }
        r = sd_bus_message_open_container(m, 'e', "sv");
        if (r >= 0) {
            r = sd_bus_message_append(m, "s", o.key.c_str());
        }
        if (r >= 0) {
            switch (o.type) {
                case 's':
                    r = sd_bus_message_append(m, "v", "s", o.text.c_str());
                    break;
                case 'u':
                    r = sd_bus_message_append(m, "v", "u", o.number);
                    break;
                case 'b':
                    // sd-bus reads a 'b' from the variable arguments as an int, hence the cast.
                    r = sd_bus_message_append(m, "v", "b", static_cast<int>(o.number));
                    break;
                default:
                    r = appendShortcuts(m, o.shortcuts);
                    break;
            }
        }
        if (r >= 0) {
            r = sd_bus_message_close_container(m);
        }
    }
    return r < 0 ? r : sd_bus_message_close_container(m);
}

// What came back in a Request's Response: the code (0 granted, 1 cancelled, 2 failed) and the
// results this test reads.
struct Response {
    // 99 is none of the codes above, so a Response nothing was read into cannot pass for granted.
    uint32_t code = 99;
    std::map<std::string, std::string> strings;
    std::map<std::string, uint32_t> numbers;
    std::vector<uint32_t> streams;  // the ScreenCast streams' PipeWire node ids
    // The shortcuts' ids with their trigger descriptions (GlobalShortcuts).
    std::map<std::string, std::string> shortcuts;
};

// Reads the a{sv} at the message's position into `out`, the entries it knows.
inline int readResults(sd_bus_message* m, Response* out) {
    // Each entry is handled by its key and its variant's signature. Every branch must consume the
    // whole variant, because sd-bus refuses to leave a container that still has unread content.
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) {
        return r;
    }
    // Entering gives a positive number for an entry, 0 at the array's end and a negative number on
    // error. The last two both end the loop and are told apart at the final return.
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        const char* contents = nullptr;
        // Peeking at the variant yields the signature of its contents without moving the read
        // position, so the branches below can still read it.
        if ((r = sd_bus_message_read(m, "s", &key)) < 0 ||
            (r = sd_bus_message_peek_type(m, nullptr, &contents)) < 0) {
            return r;
        }
        const std::string k = key, sig = contents;
        // Object paths are stored beside plain strings, so a session handle is found in `strings`
        // whichever of the two types it arrives as.
        if (sig == "s" || sig == "o") {
            const char* value = nullptr;
            r = sd_bus_message_read(m, "v", sig.c_str(), &value);
            out->strings[k] = value;
        } else if (sig == "u") {
            uint32_t value = 0;
            r = sd_bus_message_read(m, "v", "u", &value);
            out->numbers[k] = value;
        } else if (k == "streams" && sig == "a(ua{sv})") {
            r = sd_bus_message_enter_container(m, 'v', "a(ua{sv})");
            r = r < 0 ? r : sd_bus_message_enter_container(m, 'a', "(ua{sv})");
            // At the array's end r is 0, which lets the two exits below run. After an error it is
            // negative and they are skipped.
            while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "ua{sv}")) > 0) {
                uint32_t node = 0;
                r = sd_bus_message_read(m, "u", &node);
                r = r < 0 ? r : sd_bus_message_skip(m, "a{sv}");
                r = r < 0 ? r : sd_bus_message_exit_container(m);
                out->streams.push_back(node);
            }
            r = r < 0 ? r : sd_bus_message_exit_container(m);
            r = r < 0 ? r : sd_bus_message_exit_container(m);
        } else if (k == "shortcuts" && sig == "a(sa{sv})") {
            // Each struct is an id followed by an a{sv} of its own, which readResults() reads by
            // calling itself with a temporary Response. Of that only trigger_description is kept,
            // and a shortcut without one is listed with an empty string.
            r = sd_bus_message_enter_container(m, 'v', "a(sa{sv})");
            r = r < 0 ? r : sd_bus_message_enter_container(m, 'a', "(sa{sv})");
            while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "sa{sv}")) > 0) {
                const char* id = nullptr;
                Response inner;
                r = sd_bus_message_read(m, "s", &id);
                r = r < 0 ? r : readResults(m, &inner);
                r = r < 0 ? r : sd_bus_message_exit_container(m);
                out->shortcuts[id ? id : ""] = inner.strings["trigger_description"];
            }
            r = r < 0 ? r : sd_bus_message_exit_container(m);
            r = r < 0 ? r : sd_bus_message_exit_container(m);
        } else {
            // An entry of no interest still has to be skipped as a whole, or leaving the
            // dictionary entry would fail.
            r = sd_bus_message_skip(m, "v");
        }
        if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) {
            return r;
        }
    }
    return r < 0 ? r : sd_bus_message_exit_container(m);
}

// A GlobalShortcuts signal as it arrived.
struct ShortcutSignal {
    std::string member;  // "Activated" or "Deactivated"
    std::string id;
    std::chrono::steady_clock::time_point at;
};

// The test's own connection to the session's bus, with the portal's Request/Response pattern:
// the Response is listened for on the request's known path before the call is made.
class PortalBus {
  public:
    PortalBus() {
        if (sd_bus_new(&bus_) < 0) {
            return;
        }
        // The address comes from the test process's own environment, so the variable must point at
        // the session's bus before this object is built. Being marked as a bus client makes
        // sd_bus_start() send Hello, which brings the unique name read below.
        if (sd_bus_set_address(bus_, getenv("DBUS_SESSION_BUS_ADDRESS")) < 0 ||
            sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
            // sd_bus_flush_close_unref() returns null, so connected() reports the failure.
            bus_ = sd_bus_flush_close_unref(bus_);
            return;
        }
        const char* unique = nullptr;
        sd_bus_get_unique_name(bus_, &unique);
        // ":1.42" is "1_42" in the portal's object paths.
        for (const char* p = unique + 1; *p != '\0'; ++p) {
            sender_ += *p == '.' ? '_' : *p;
        }
        // With no member named, this matches Activated and Deactivated alike. With no slot asked
        // for, the match lives as long as the connection, which the destructor closes before this
        // object is gone.
        sd_bus_match_signal(bus_, nullptr, nullptr, kPortalPath, kGlobalShortcuts, nullptr,
                            &PortalBus::onShortcut, this);
    }
    ~PortalBus() { sd_bus_flush_close_unref(bus_); }
    // A copy would release the same connection a second time, and the match above holds this
    // object's address.
    PortalBus(const PortalBus&) = delete;
    PortalBus& operator=(const PortalBus&) = delete;

    bool connected() const { return bus_ != nullptr; }

    // Computes the path from the token instead of asking the portal: a connection named ":1.42"
    // with the token "t1" gives /org/freedesktop/portal/desktop/session/1_42/t1.
    std::string sessionPath(const std::string& token) const {
        return std::string(kPortalPath) + "/session/" + sender_ + "/" + token;
    }

    // Reads a property of the portal's object; 0 when it cannot.
    uint32_t version(const char* interface) {
        uint32_t value = 0;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_get_property_trivial(bus_, kPortalName, kPortalPath, interface, "version", &error,
                                    'u', &value);
        sd_bus_error_free(&error);
        return value;
    }

    // Calls a method that answers through a Request: `append` adds the arguments before the
    // options, which get the handle_token. The Response, or nullopt with the reason in
    // *error.
    std::optional<Response> request(const char* interface, const char* method,
                                    const std::function<int(sd_bus_message*)>& append,
                                    std::vector<Option> options, std::string* error) {
        // The counter gives every request a path of its own: the first from ":1.42" listens on
        // .../request/1_42/tapvane1, the second on .../tapvane2. A late Response to an earlier
        // request therefore cannot be taken for this one's.
        const std::string token = "tapvane" + std::to_string(++counter_);
        const std::string path = std::string(kPortalPath) + "/request/" + sender_ + "/" + token;
        options.push_back(text("handle_token", token));
        struct Waiting {
            bool done = false;
            Response response;
            int status = 0;
        } waiting;
        sd_bus_slot* slot = nullptr;
        sd_bus_match_signal(
            bus_, &slot, nullptr, path.c_str(), "org.freedesktop.portal.Request", "Response",
            [](sd_bus_message* m, void* data, sd_bus_error*) {
                auto* w = static_cast<Waiting*>(data);
                // Set before reading, so an unreadable Response ends the wait at once and is
                // reported through `status` instead of as a timeout.
                w->done = true;
                w->status = sd_bus_message_read(m, "u", &w->response.code);
                if (w->status >= 0) {
                    w->status = readResults(m, &w->response);
                }
                return 0;
            },
            &waiting);
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error callError = SD_BUS_ERROR_NULL;
        int r = sd_bus_message_new_method_call(bus_, &call, kPortalName, kPortalPath, interface,
                                               method);
        // The options must come after the method's own arguments, as the order of appending is the
        // order in the call's signature.
        r = r < 0 ? r : append(call);
        r = r < 0 ? r : appendOptions(call, options);
        // A timeout of 0 means sd-bus's default. The reply holds just the request's handle, known
        // already from the token, so it is not read.
        r = r < 0 ? r : sd_bus_call(bus_, call, 0, &callError, &reply);
        std::optional<Response> result;
        if (r < 0) {
            *error = std::string(method) +
                     " failed: " + (callError.message ? callError.message : std::to_string(r));
        } else if (!waitUntil([&] { return waiting.done; })) {
            *error = std::string(method) + ": no Response in time";
        } else if (waiting.status < 0) {
            *error = std::string(method) + ": unreadable Response";
        } else {
            result = waiting.response;
        }
        // Every path ends here. The unref functions accept null, so it does not matter how far the
        // call got.
        sd_bus_error_free(&callError);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
        // Dropping the slot ends the match. The handler writes to `waiting` on this stack frame,
        // so it must not stay registered after the return.
        sd_bus_slot_unref(slot);
        return result;
    }

    // A plain method call with no answer to read; "" or the error.
    std::string call(const char* interface, const char* method,
                     const std::function<int(sd_bus_message*)>& append) {
        // Blocks until the method returns, without running signal handlers: whatever arrives
        // meanwhile stays queued until the next waitUntil().
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r = sd_bus_message_new_method_call(bus_, &call, kPortalName, kPortalPath, interface,
                                               method);
        r = r < 0 ? r : append(call);
        r = r < 0 ? r : sd_bus_call(bus_, call, 0, &error, &reply);
        std::string why;
        if (r < 0) {
            why = std::string(method) + ": " + (error.message ? error.message : std::to_string(r));
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
        return why;
    }

    void closeSession(const std::string& session) {
        // The session's handle is itself the object path to call. Neither the error nor the reply
        // is asked for, so a session that is already gone goes unnoticed.
        sd_bus_call_method(bus_, kPortalName, session.c_str(), "org.freedesktop.portal.Session",
                           "Close", nullptr, nullptr, "");
    }

    // Handles what the bus brings until `done` holds; false after kPatience.
    bool waitUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!done()) {
            const int r = sd_bus_process(bus_, nullptr);
            if (r < 0) {
                return false;
            }
            // Something was handled, and it may be what `done` waits for, so that is asked again
            // before any waiting. The deadline is looked at only once the queue is empty.
            if (r > 0) {
                continue;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            // At most 50,000 µs, or 50 ms, so a `done` that depends on something other than the
            // bus is still checked regularly.
            sd_bus_wait(bus_, 50'000);
        }
        return true;
    }

    // To see only what an action caused, take the size of this list before it and hand that to
    // hasSignal() as `from`.
    const std::vector<ShortcutSignal>& shortcutSignals() const { return signals_; }

    // Whether `member` ("Activated", "Deactivated") came for the shortcut `id`, from the
    // signal with index `from` on.
    bool hasSignal(const std::string& member, const std::string& id, std::size_t from = 0) const {
        // Searches what has been collected so far and does not read the bus. To wait for a signal,
        // use this as the condition of waitUntil(). A `from` past the end finds nothing.
        for (std::size_t i = from; i < signals_.size(); ++i) {
            if (signals_[i].member == member && signals_[i].id == id) {
                return true;
            }
        }
        return false;
    }

    // The keys KWin's global shortcut service really gave each shortcut of a GlobalShortcuts
    // session, whose component there is named after the session's token: id -> Qt key codes
    // (0 for none).
    std::map<std::string, std::vector<int>> boundKeys(const std::string& sessionToken) {
        std::map<std::string, std::vector<int>> keys;
        const std::string path = "/component/" + sessionToken;
        sd_bus_message* reply = nullptr;
        // When the service knows no such component the call fails and the map comes back empty,
        // which differs from an id that is present without a key.
        if (sd_bus_call_method(bus_, "org.kde.kglobalaccel", path.c_str(),
                               "org.kde.kglobalaccel.Component", "allShortcutInfos", nullptr,
                               &reply, "") < 0) {
            return keys;
        }
        if (sd_bus_message_enter_container(reply, 'a', "(ssssssaiai)") > 0) {
            while (sd_bus_message_enter_container(reply, 'r', "ssssssaiai") > 0) {
                const char* id = nullptr;
                const void* active = nullptr;
                std::size_t size = 0;
                // Only the first of the six strings, the shortcut's id, is wanted. Null pointers
                // make sd-bus read past the others.
                sd_bus_message_read(reply, "ssssss", &id, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);
                sd_bus_message_read_array(reply, 'i', &active, &size);
                const auto* codes = static_cast<const int32_t*>(active);
                // `size` counts bytes: 8 bytes are two codes. They are copied because the array
                // belongs to the reply, which is released below.
                keys[id] = std::vector<int>(codes, codes + size / sizeof(int32_t));
                // The second list of keys is not used but has to be consumed before the struct can
                // be left.
                sd_bus_message_skip(reply, "ai");
                sd_bus_message_exit_container(reply);
            }
        }
        sd_bus_message_unref(reply);
        return keys;
    }

  private:
    // Runs inside waitUntil(), so the time stored is when the signal was handled here, not when
    // the portal sent it. The session handle is read only to reach the id behind it, so signals of
    // several sessions are told apart by shortcut id alone.
    static int onShortcut(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<PortalBus*>(data);
        const char* member = sd_bus_message_get_member(m);
        const char* session = nullptr;
        const char* id = nullptr;
        if (sd_bus_message_read(m, "os", &session, &id) >= 0) {
            self->signals_.push_back(
                {member ? member : "", id ? id : "", std::chrono::steady_clock::now()});
        }
        return 0;
    }

    sd_bus* bus_ = nullptr;
    // The connection's unique name in the form the portal uses in object paths.
    std::string sender_;
    int counter_ = 0;
    std::vector<ShortcutSignal> signals_;
};

// A started RemoteDesktop session with the keyboard and the pointer and one monitor stream.
struct RemoteDesktop {
    std::string session;
    // The device bits the desktop granted, which may be fewer than were asked for. It is 0 when
    // the Response did not name them.
    uint32_t devices = 0;
    // The PipeWire node id that pointerTo() sends along, as absolute positions are relative to a
    // stream.
    uint32_t stream = 0;
};

inline std::optional<RemoteDesktop> startRemoteDesktop(PortalBus& bus, const std::string& token,
                                                       std::string* error) {
    RemoteDesktop rd;
    // CreateSession takes nothing but options, so there are no arguments to add.
    auto created = bus.request(
        kRemoteDesktop, "CreateSession", [](sd_bus_message*) { return 0; },
        {text("session_handle_token", token)}, error);
    if (!created) {
        return std::nullopt;
    }
    if (created->code != 0) {
        *error = "CreateSession refused: " + std::to_string(created->code);
        return std::nullopt;
    }
    rd.session = created->strings["session_handle"];
    // Both selections apply to the session just created, so its handle must be stored before this
    // is used.
    const auto onSession = [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "o", rd.session.c_str());
    };
    auto devices = bus.request(kRemoteDesktop, "SelectDevices", onSession,
                               {number("types", kKeyboard | kPointer)}, error);
    // When no Response came, request() has already put the reason in *error, so the step's name is
    // added behind it. A Response with another code leaves just the name.
    if (!devices || devices->code != 0) {
        *error += " SelectDevices refused";
        return std::nullopt;
    }
    // Uses ScreenCast on the RemoteDesktop session's handle, which ties the monitor stream to the
    // same session. It has to precede Start, which returns the stream.
    auto sources = bus.request(kScreenCast, "SelectSources", onSession,
                               {number("types", kMonitor), flag("multiple", false)}, error);
    if (!sources || sources->code != 0) {
        *error += " SelectSources refused";
        return std::nullopt;
    }
    auto started = bus.request(
        kRemoteDesktop, "Start",
        [&](sd_bus_message* m) { return sd_bus_message_append(m, "os", rd.session.c_str(), ""); },
        {}, error);
    if (!started || started->code != 0) {
        *error += " Start refused" + (started ? ": " + std::to_string(started->code) : "");
        return std::nullopt;
    }
    rd.devices = started->numbers["devices"];
    // Without a stream there is nothing for absolute pointer positions to refer to, so a granted
    // Start without one still counts as failed.
    if (started->streams.empty()) {
        *error = "Start gave no stream";
        return std::nullopt;
    }
    rd.stream = started->streams.front();
    return rd;
}

// Builds the writer for the two arguments that open each Notify call below: the session handle and
// an empty options dictionary. The handle is captured by value, so the returned function does not
// depend on the caller's string.
inline std::function<int(sd_bus_message*)> noOptions(const std::string& session) {
    return [session](sd_bus_message* m) {
        int r = sd_bus_message_append(m, "o", session.c_str());
        return r < 0 ? r : appendOptions(m, {});
    };
}

// The position is in the coordinates of the session's stream, not of the whole desktop.
inline std::string pointerTo(PortalBus& bus, const RemoteDesktop& rd, double x, double y) {
    auto args = noOptions(rd.session);
    return bus.call(kRemoteDesktop, "NotifyPointerMotionAbsolute", [&](sd_bus_message* m) {
        int r = args(m);
        return r < 0 ? r : sd_bus_message_append(m, "udd", rd.stream, x, y);
    });
}

// `code` is an evdev button code such as BTN_LEFT. A click takes two calls, one with `down` true
// and one with false.
inline std::string button(PortalBus& bus, const RemoteDesktop& rd, int code, bool down) {
    auto args = noOptions(rd.session);
    return bus.call(kRemoteDesktop, "NotifyPointerButton", [&](sd_bus_message* m) {
        int r = args(m);
        return r < 0 ? r : sd_bus_message_append(m, "iu", code, down ? 1u : 0u);
    });
}

// The method's name decides how `code` is understood: NotifyKeyboardKeycode takes evdev key codes,
// NotifyKeyboardKeysym takes keysyms. Both have the same signature.
inline std::string key(PortalBus& bus, const RemoteDesktop& rd, const char* method, int code,
                       bool down) {
    auto args = noOptions(rd.session);
    return bus.call(kRemoteDesktop, method, [&](sd_bus_message* m) {
        int r = args(m);
        return r < 0 ? r : sd_bus_message_append(m, "iu", code, down ? 1u : 0u);
    });
}

// A GlobalShortcuts session as Plasma 5.27 has it: the shortcuts come with CreateSession and
// are bound there (BindShortcuts must not be called: it binds nothing and opens the settings).
// The session handle, and what ListShortcuts then names.
struct Shortcuts {
    std::string session;
    std::map<std::string, std::string> listed;
};

inline std::optional<Shortcuts> createShortcuts(PortalBus& bus, const std::string& token,
                                                std::vector<Shortcut> shortcuts,
                                                std::string* error) {
    auto created = bus.request(
        kGlobalShortcuts, "CreateSession", [](sd_bus_message*) { return 0; },
        {text("session_handle_token", token), shortcutList(std::move(shortcuts))}, error);
    // A granted Response without a session handle is refused too, since ListShortcuts below needs
    // the handle.
    if (!created || created->code != 0 || created->strings["session_handle"].empty()) {
        *error += " CreateSession refused";
        return std::nullopt;
    }
    Shortcuts result{created->strings["session_handle"], {}};
    auto listed = bus.request(
        kGlobalShortcuts, "ListShortcuts",
        [&](sd_bus_message* m) { return sd_bus_message_append(m, "o", result.session.c_str()); },
        {}, error);
    if (!listed || listed->code != 0) {
        *error += " ListShortcuts refused";
        return std::nullopt;
    }
    // Maps each id to the desktop's description of its trigger, which is text for people. Key
    // codes come from boundKeys().
    result.listed = listed->shortcuts;
    return result;
}

// Presses and releases the keys (evdev codes) in order, and lets them go in reverse.
inline void chord(PortalBus& bus, const RemoteDesktop& rd, std::initializer_list<int> keys) {
    // For {KEY_LEFTCTRL, KEY_F3} this sends Ctrl down, F3 down, F3 up, Ctrl up, so modifiers
    // belong first in the list. EXPECT rather than ASSERT lets the releases run even after a press
    // failed, so that no key is left held for the next test.
    for (int k : keys) {
        EXPECT_EQ(key(bus, rd, "NotifyKeyboardKeycode", k, true), "");
    }
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
        EXPECT_EQ(key(bus, rd, "NotifyKeyboardKeycode", *it, false), "");
    }
}

// The program in a folder of its own, started inside the KDE session as a user of that desktop
// starts it.
class ProgramInKde : public ProgramInDesktop {
  public:
    explicit ProgramInKde(const std::string& from)
        : ProgramInDesktop(from, "tapvane-kde-program", {"XDG_CURRENT_DESKTOP=KDE"}) {}
};

}  // namespace tapvane::portaltest::kdeclient
