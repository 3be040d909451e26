/*
 * Keeps one session bus connection for talking to the desktop portal and hands results back
 * through callbacks. Each request, plain call and subscription owns its sd-bus slots in a record
 * held by a map, and sd-bus has the record's raw address as userdata. A stored record that ends
 * moves to a list of ended ones, because its slot may be the one being dispatched; processEvents()
 * empties those lists after dispatching. The caller watches fd() and timeout() and then runs
 * processEvents(), which delivers the answers. callAndWait() and version() wait for their replies
 * instead.
 */
#include "platform/portal/portal_bus.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tapvane::platform::portal {

namespace {

// How long a call that waits for its answer waits: a second.
constexpr std::uint64_t kWaitUsec = 1000000;

// A set bus error gives its name and message; otherwise r is taken as an errno of either sign, so
// on Linux -2 and 2 both read "No such file or directory".
std::string errorText(const sd_bus_error* error, int r) {
    if (error != nullptr && sd_bus_error_is_set(error)) {
        return std::string(error->name) +
               (error->message ? std::string(": ") + error->message : "");
    }
    return std::strerror(r < 0 ? -r : r);
}

}  // namespace

// Appends the options as one a{sv} dictionary; an empty list still appends an empty array, so the
// method's signature stays the same. The first negative result is returned and leaves containers
// open, so the message cannot be sent after that.
int appendOptions(sd_bus_message* m, const std::vector<Option>& options) {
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
            if (const auto* s = std::get_if<std::string>(&o.value)) {
                r = sd_bus_message_append(m, "v", "s", s->c_str());
            } else if (const auto* u = std::get_if<std::uint32_t>(&o.value)) {
                r = sd_bus_message_append(m, "v", "u", *u);
            } else {
                // sd-bus takes a 'b' from its variable arguments as an int, hence 1 or 0.
                r = sd_bus_message_append(m, "v", "b", std::get<bool>(o.value) ? 1 : 0);
            }
        }
        if (r >= 0) {
            r = sd_bus_message_close_container(m);
        }
    }
    return r < 0 ? r : sd_bus_message_close_container(m);
}

// entry is called with the message already inside the value's variant. It has to return true after
// reading the whole value, or false with the value untouched; a value read halfway makes the skip
// or the exit fail, and the reading ends with that error.
int readOptions(sd_bus_message* m,
                const std::function<bool(const std::string& key, sd_bus_message* value)>& entry) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) {
        return r;
    }
    // Entering gives 0 at the end of the array and a negative number on an error; both end the
    // loop and are told apart after it.
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        char type = 0;
        const char* contents = nullptr;
        if ((r = sd_bus_message_read(m, "s", &key)) < 0 ||
            (r = sd_bus_message_peek_type(m, &type, &contents)) < 0 ||
            (r = sd_bus_message_enter_container(m, 'v', contents)) < 0) {
            return r;
        }
        const std::string k = key;
        if (!entry(k, m)) {
            if ((r = sd_bus_message_skip(m, contents)) < 0) {
                return r;
            }
        }
        // Two levels are left here: first the variant, then the dictionary entry around it.
        if ((r = sd_bus_message_exit_container(m)) < 0 ||
            (r = sd_bus_message_exit_container(m)) < 0) {
            return r;
        }
    }
    if (r < 0) {
        return r;
    }
    return sd_bus_message_exit_container(m);
}

// A portal request in progress: match listens for its Response, call waits for the reply to the
// method call. Destroying the record releases both slots, so neither callback can run later with a
// dangling pointer.
struct PortalBus::Pending {
    PortalBus* owner = nullptr;
    std::string path;
    Answer answer;
    sd_bus_slot* match = nullptr;
    sd_bus_slot* call = nullptr;
    ~Pending() {
        sd_bus_slot_unref(match);
        sd_bus_slot_unref(call);
    }
};

struct PortalBus::Subscription {
    Signal signal;
    sd_bus_slot* slot = nullptr;
    ~Subscription() { sd_bus_slot_unref(slot); }
};

// The reply callback gets only this record's address; owner and id lead it back to the map entry
// that owns the record.
struct PortalBus::CallSlot {
    PortalBus* owner = nullptr;
    int id = 0;
    Reply reply;
    sd_bus_slot* slot = nullptr;
    ~CallSlot() { sd_bus_slot_unref(slot); }
};

std::unique_ptr<PortalBus> PortalBus::open(std::string* error) {
    std::unique_ptr<PortalBus> bus(new PortalBus);
    int r = sd_bus_open_user(&bus->bus_);
    const char* unique = nullptr;
    if (r >= 0) {
        r = sd_bus_get_unique_name(bus->bus_, &unique);
    }
    if (r < 0) {
        if (error) {
            *error = "no session bus: " + errorText(nullptr, r);
        }
        return nullptr;
    }
    // One descriptor to wake on: the bus, and a kick for what a waiting call read ahead.
    bus->kick_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bus->epoll_ = epoll_create1(EPOLL_CLOEXEC);
    // The epoll descriptor becomes readable when either of the two has input, so the caller
    // watches a single one. When a step fails, the destructor closes what was already opened.
    for (const int fd : {sd_bus_get_fd(bus->bus_), bus->kick_}) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = fd;
        if (fd < 0 || bus->epoll_ < 0 || epoll_ctl(bus->epoll_, EPOLL_CTL_ADD, fd, &e) != 0) {
            if (error) {
                *error = "no descriptor to wake on for the session bus";
            }
            return nullptr;
        }
    }
    // The portal names Requests and sessions after the unique name: ":1.42" is "1_42".
    for (const char* c = unique + 1; *c; ++c) {
        bus->sender_ += *c == '.' ? '_' : *c;
    }
    return bus;
}

PortalBus::~PortalBus() {
    // The slots go before the connection they hang on.
    requests_.clear();
    subscriptions_.clear();
    calls_.clear();
    endedRequests_.clear();
    endedSubscriptions_.clear();
    endedCalls_.clear();
    sd_bus_flush_close_unref(bus_);
    for (const int fd : {kick_, epoll_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

int PortalBus::fd() const {
    return epoll_;
}

// sd-bus also keeps deadlines for calls that await a reply, which no descriptor signals. The value
// is an absolute time on the monotonic clock in microseconds, not a duration; UINT64_MAX means
// there is nothing to wait for.
std::uint64_t PortalBus::timeout() const {
    std::uint64_t usec = UINT64_MAX;
    return sd_bus_get_timeout(bus_, &usec) < 0 ? UINT64_MAX : usec;
}

bool PortalBus::processEvents() {
    std::uint64_t kicks = 0;
    // The descriptor does not block: the first read takes the whole counter and resets it, the
    // next one fails and ends the loop. This comes before the dispatch, so a kick from a
    // callAndWait() inside a callback stays pending and wakes the caller again.
    while (read(kick_, &kicks, sizeof kicks) > 0) {
    }
    int r;
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    // The dispatch is over, so the slots of whatever ended during it can be released.
    endedRequests_.clear();
    endedSubscriptions_.clear();
    endedCalls_.clear();
    // Anything the callbacks sent goes out now, so that nobody waits for a descriptor that will
    // not wake.
    if (r >= 0) {
        r = sd_bus_flush(bus_);
    }
    return r >= 0 && sd_bus_is_open(bus_) > 0;
}

// Waits for the reply. Every failure gives 0, so a missing interface looks the same as a failed
// call.
std::uint32_t PortalBus::version(const char* interface) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::uint32_t v = 0;
    const int r = sd_bus_get_property_trivial(bus_, kPortalService, kPortalPath, interface,
                                              "version", &error, 'u', &v);
    sd_bus_error_free(&error);
    return r < 0 ? 0 : v;
}

// The counter gives each request or session of this connection a path of its own: tapvane_7 is
// followed by tapvane_8.
std::string PortalBus::newToken() {
    return "tapvane_" + std::to_string(++nextToken_);
}

// With the sender "1_42" and the token "tapvane_3" this is kPortalPath followed by
// /request/1_42/tapvane_3. The path is computed, not taken from a reply, because request()
// subscribes to it before it sends the call.
std::string PortalBus::requestPath(const std::string& token) const {
    return std::string(kPortalPath) + "/request/" + sender_ + "/" + token;
}

std::string PortalBus::sessionPath(const std::string& token) const {
    return std::string(kPortalPath) + "/session/" + sender_ + "/" + token;
}

// Starts from the predicted path and replaces it when the results name another. A session_handle
// that is not a string fails the read and is skipped like an unknown key, so the predicted path
// stands. The message has to be positioned at its a{sv}.
std::string PortalBus::createdSession(sd_bus_message* results, const std::string& token) const {
    std::string session = sessionPath(token);
    readOptions(results, [&](const std::string& key, sd_bus_message* v) {
        const char* path = nullptr;
        if (key == "session_handle" && sd_bus_message_read(v, "s", &path) >= 0) {
            session = path;
            return true;
        }
        return false;
    });
    return session;
}

void PortalBus::request(const char* interface, const char* method, const BuildRequest& build,
                        Answer answer) {
    const std::string token = newToken();
    auto pending = std::make_unique<Pending>();
    pending->owner = this;
    pending->path = requestPath(token);
    pending->answer = std::move(answer);
    // The map takes over the record on the next line, but its heap address stays the same, so p
    // can serve as userdata for both callbacks.
    Pending* p = pending.get();
    requests_[p->path] = std::move(pending);

    // The subscription first: the portal may answer before the call's own reply arrives. (Only
    // portals older than 0.9 ignore handle_token; they are not supported.)
    int r = sd_bus_match_signal_async(bus_, &p->match, nullptr, p->path.c_str(),
                                      "org.freedesktop.portal.Request", "Response", onResponse,
                                      nullptr, p);
    sd_bus_message* m = nullptr;
    if (r >= 0) {
        r = sd_bus_message_new_method_call(bus_, &m, kPortalService, kPortalPath, interface,
                                           method);
    }
    if (r >= 0) {
        // build has to put the token into the options as handle_token; otherwise the portal
        // answers on a path nobody listens to.
        r = build(m, token);
    }
    if (r >= 0) {
        r = sd_bus_call_async(bus_, &p->call, m, onReply, p, 0);
    }
    sd_bus_message_unref(m);
    if (r >= 0) {
        // Out now, whoever calls: the descriptor is watched for reading only.
        r = sd_bus_flush(bus_);
    }
    // A failure in any step above ends here, so the answer can run before request() returns.
    if (r < 0) {
        finishRequest(p->path, Response::Failed, nullptr,
                      std::string(interface) + "." + method + ": " + errorText(nullptr, r));
    }
}

int PortalBus::onResponse(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* p = static_cast<Pending*>(userdata);
    std::uint32_t code = 0;
    if (sd_bus_message_read(m, "u", &code) < 0) {
        p->owner->finishRequest(p->path, Response::Failed, nullptr, "a malformed Response");
        return 0;
    }
    // Codes above 2 are answered as 2, so a 7 gives the same Response as a 2. The code has been
    // read, which leaves the message at the results for the answer to read.
    p->owner->finishRequest(p->path, static_cast<Response>(code > 2 ? 2 : code), m, {});
    return 0;
}

int PortalBus::onReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* p = static_cast<Pending*>(userdata);
    // After an error no Response is to be expected, so the request ends here. If it had already
    // ended, finishRequest() finds no entry and does nothing.
    if (const sd_bus_error* e = sd_bus_message_get_error(m)) {
        p->owner->finishRequest(p->path, Response::Failed, nullptr, errorText(e, 0));
    }
    // A good reply names the Request, already subscribed to; the answer is its Response.
    return 0;
}

// Ends a request at most once: the entry leaves the map before the answer runs, so a second ending
// finds nothing, and the answer can start new requests itself.
void PortalBus::finishRequest(const std::string& path, Response code, sd_bus_message* results,
                              const std::string& error) {
    const auto it = requests_.find(path);
    if (it == requests_.end()) {
        return;
    }
    std::unique_ptr<Pending> p = std::move(it->second);
    requests_.erase(it);
    Answer answer = std::move(p->answer);
    // Kept until processEvents() has finished dispatching: this may be running inside one of the
    // record's own slots, and path may refer to the string in it.
    endedRequests_.push_back(std::move(p));
    answer(code, results, error);
}

// Reduces the reply to success or failure, where a null message means failure. An empty done
// becomes an empty Reply, so that callService() can tell that nobody wants the result.
void PortalBus::call(const std::string& path, const char* interface, const char* method,
                     const Build& build, Done done) {
    callService(kPortalService, path, interface, method, build,
                done ? Reply([done](sd_bus_message* reply, const std::string& error) {
                    done(reply != nullptr, error);
                })
                     : Reply());
}

void PortalBus::callService(const char* service, const std::string& path, const char* interface,
                            const char* method, const Build& build, Reply reply) {
    auto slot = std::make_unique<CallSlot>();
    slot->owner = this;
    slot->id = ++nextId_;
    slot->reply = std::move(reply);
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &m, service, path.c_str(), interface, method);
    if (r >= 0 && build) {
        r = build(m);
    }
    if (r >= 0) {
        r = sd_bus_call_async(bus_, &slot->slot, m, onCallReply, slot.get(), 0);
    }
    sd_bus_message_unref(m);
    if (r >= 0) {
        r = sd_bus_flush(bus_);
    }
    // A call that could not be sent is reported before this returns. Its record was not stored, so
    // it is freed here together with its slot.
    if (r < 0) {
        if (slot->reply) {
            slot->reply(nullptr,
                        std::string(interface) + "." + method + ": " + errorText(nullptr, r));
        }
        return;
    }
    // Storing it after the flush is early enough: flushing writes but dispatches nothing, so
    // onCallReply cannot run before the entry exists.
    calls_[slot->id] = std::move(slot);
}

bool PortalBus::callAndWait(const std::string& path, const char* interface, const char* method,
                            const Build& build, std::string* error) {
    sd_bus_message* m = nullptr;
    int r =
        sd_bus_message_new_method_call(bus_, &m, kPortalService, path.c_str(), interface, method);
    if (r >= 0 && build) {
        r = build(m);
    }
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (r >= 0) {
        r = sd_bus_call(bus_, m, kWaitUsec, &e, &reply);
    }
    sd_bus_message_unref(m);
    sd_bus_message_unref(reply);
    // Whatever came meanwhile (a signal, another call's answer) was read off the socket into
    // sd-bus's queue, where the socket no longer wakes anyone for it: the kick does.
    const std::uint64_t one = 1;
    if (write(kick_, &one, sizeof one) < 0) {
        // The counter is full: a wake is pending anyway.
    }
    // The text is built before the bus error is freed below, since errorText() prefers the name
    // and message in it to the plain errno.
    if (r < 0 && error != nullptr) {
        *error = std::string(interface) + "." + method + ": " + errorText(&e, r);
    }
    sd_bus_error_free(&e);
    return r >= 0;
}

int PortalBus::onCallReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* s = static_cast<CallSlot*>(userdata);
    PortalBus* owner = s->owner;
    const auto it = owner->calls_.find(s->id);
    if (it == owner->calls_.end()) {
        return 0;
    }
    // The record leaves the map before the callback, which may make further calls, and is parked
    // because the slot now running belongs to it.
    std::unique_ptr<CallSlot> ended = std::move(it->second);
    owner->calls_.erase(it);
    const sd_bus_error* e = sd_bus_message_get_error(m);
    Reply reply = std::move(ended->reply);
    owner->endedCalls_.push_back(std::move(ended));
    if (reply) {
        // The callback gets either the message with an empty text, or a null message with the
        // error's text.
        reply(e == nullptr ? m : nullptr, e ? errorText(e, 0) : std::string());
    }
    return 0;
}

// An empty path matches the signal from any object. A result of 0 means that subscribing failed.
// The ids come from the counter callService() uses too, so a call and a subscription do not share
// one.
int PortalBus::subscribe(const std::string& path, const char* interface, const char* member,
                         Signal signal) {
    auto s = std::make_unique<Subscription>();
    s->signal = std::move(signal);
    const int r =
        sd_bus_match_signal_async(bus_, &s->slot, nullptr, path.empty() ? nullptr : path.c_str(),
                                  interface, member, onSignal, nullptr, s.get());
    if (r < 0) {
        return 0;
    }
    const int id = ++nextId_;
    subscriptions_[id] = std::move(s);
    return id;
}

int PortalBus::onSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    static_cast<Subscription*>(userdata)->signal(m);
    return 0;
}

// An id that is not in the map, such as one already unsubscribed, is ignored.
void PortalBus::unsubscribe(int id) {
    const auto it = subscriptions_.find(id);
    if (it != subscriptions_.end()) {
        // It may be the one running now: freed after the dispatch.
        endedSubscriptions_.push_back(std::move(it->second));
        subscriptions_.erase(it);
    }
}

// Sends Close without waiting for it; with no callback given, a failure is told to nobody.
void PortalBus::closeSession(const std::string& session) {
    call(session, "org.freedesktop.portal.Session", "Close", nullptr, nullptr);
}

}  // namespace tapvane::platform::portal
