#pragma once

// One connection to the desktop portals (org.freedesktop.portal.Desktop on the session bus),
// read without ever blocking: the connection's descriptor is watched by whoever owns it, which
// then calls processEvents. Everything the portals answer arrives as a callback from there.
//
// Most portal methods answer twice: the call returns at once with the path of a Request object,
// and the real answer comes later (after a dialog, perhaps) as that object's Response signal
// with a code (0 granted, 1 refused by the user, 2 ended otherwise) and a dictionary of
// results. The signal may come before the call's reply, so the caller names the Request itself
// (`handle_token` in the options), computes its path from the connection's unique name, and
// subscribes to it before the call is sent. Sessions are named the same way
// (`session_handle_token`), are ended with Session.Close and report their end with Closed.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <systemd/sd-bus.h>

namespace tapvane::platform::portal {

inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// A Request's response codes, and the one this side gives a call that failed outright.
enum class Response : std::uint32_t {
    Granted = 0,
    Refused = 1,  // the user said no
    Ended = 2,    // the interaction ended some other way
    Failed = 3,   // not the portal's: the call itself returned an error or the bus broke
};

// One entry of an a{sv} options dictionary as this program sends them.
struct Option {
    std::string key;
    std::variant<std::string, std::uint32_t, bool> value;
};

// Appends `options` as an a{sv}.
int appendOptions(sd_bus_message* m, const std::vector<Option>& options);

// Reads the a{sv} at the message's read position: `entry` gets each key with the message at the
// variant's contents, and returns true when it read them whole; false leaves them to be
// skipped. Negative errno on a malformed message.
int readOptions(sd_bus_message* m,
                const std::function<bool(const std::string& key, sd_bus_message* value)>& entry);

class PortalBus {
  public:
    using Build = std::function<int(sd_bus_message* call)>;
    // The arguments of a call whose options carry `handle_token`.
    using BuildRequest = std::function<int(sd_bus_message* call, const std::string& handleToken)>;
    // `results` is at the a{sv} of the Response; nullptr for Response::Failed, with `error`.
    using Answer =
        std::function<void(Response code, sd_bus_message* results, const std::string& error)>;
    using Done = std::function<void(bool ok, const std::string& error)>;
    using Signal = std::function<void(sd_bus_message* m)>;
    // `reply` is at the reply's arguments; nullptr when the call failed, with `error`.
    using Reply = std::function<void(sd_bus_message* reply, const std::string& error)>;

    // Connects to the session bus. nullptr, with `error` set, when there is none.
    static std::unique_ptr<PortalBus> open(std::string* error);
    ~PortalBus();
    PortalBus(const PortalBus&) = delete;
    PortalBus& operator=(const PortalBus&) = delete;

    // Readable when something waits: then call processEvents.
    int fd() const;
    // When processEvents must run even if nothing arrives (a call's time-out), in CLOCK_MONOTONIC
    // microseconds; UINT64_MAX when nothing waits for one.
    std::uint64_t timeout() const;
    // Sends what waits to be sent, reads everything waiting and runs its callbacks; never blocks.
    // False once the connection is gone.
    bool processEvents();

    // The `version` property of a portal interface; 0 when the portal does not offer it (or there
    // is no portal). Asks and waits for the answer: for the start, not for later.
    std::uint32_t version(const char* interface);

    // A fresh token for a Request or a session ("tapvane_1", "tapvane_2"...).
    std::string newToken();
    // The object paths the portal gives a Request or a session named with `token`.
    std::string requestPath(const std::string& token) const;
    std::string sessionPath(const std::string& token) const;
    // The session a granted CreateSession made: the `session_handle` of its results, else the
    // path its token gives.
    std::string createdSession(sd_bus_message* results, const std::string& token) const;

    // Calls a method of the portal's object that answers through a Request, as described above.
    void request(const char* interface, const char* method, const BuildRequest& build,
                 Answer answer);
    // Calls a method that answers directly; `done` (may be empty) gets its outcome.
    void call(const std::string& path, const char* interface, const char* method,
              const Build& build, Done done);
    // Calls a method of another service on the bus (the desktop's own, beside its portal);
    // `reply` gets its answer.
    void callService(const char* service, const std::string& path, const char* interface,
                     const char* method, const Build& build, Reply reply);
    // Calls a method that answers directly and waits (at most a second) for its answer: for
    // calls whose order the desktop must keep, as the input events of a click and a text, which
    // the portal hands on to its backend without waiting for the one before.
    bool callAndWait(const std::string& path, const char* interface, const char* method,
                     const Build& build, std::string* error);
    // Subscribes to a signal of the portal (on `path`, or any path when empty); the number
    // given back ends the subscription with unsubscribe.
    int subscribe(const std::string& path, const char* interface, const char* member,
                  Signal signal);
    void unsubscribe(int id);

    // Session.Close on `session`; nothing comes back.
    void closeSession(const std::string& session);

  private:
    struct Pending;
    struct Subscription;
    struct CallSlot;
    PortalBus() = default;
    static int onResponse(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onReply(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onCallReply(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onSignal(sd_bus_message* m, void* userdata, sd_bus_error* error);
    void finishRequest(const std::string& path, Response code, sd_bus_message* results,
                       const std::string& error);

    sd_bus* bus_ = nullptr;
    // fd(): an epoll set of the bus's socket and kick_, an eventfd callAndWait() writes to.
    int epoll_ = -1;
    int kick_ = -1;
    std::string sender_;  // the unique name without ':' and with '.' as '_'
    int nextToken_ = 0;
    int nextId_ = 0;
    std::map<std::string, std::unique_ptr<Pending>> requests_;  // by Request path
    std::map<int, std::unique_ptr<Subscription>> subscriptions_;
    std::map<int, std::unique_ptr<CallSlot>> calls_;
    // What callbacks ended while the bus dispatched: freed once processEvents is done.
    std::vector<std::unique_ptr<Pending>> endedRequests_;
    std::vector<std::unique_ptr<Subscription>> endedSubscriptions_;
    std::vector<std::unique_ptr<CallSlot>> endedCalls_;
};

}  // namespace tapvane::platform::portal
