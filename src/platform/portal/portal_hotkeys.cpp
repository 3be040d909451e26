/*
 * Keeps the desktop's GlobalShortcuts session in step with the chords listened for, and turns its
 * signals into held keys. A new set or a change of the main window goes to apply, which starts a
 * chain of asynchronous portal calls: make a session, bind where useBind_ says so, list what was
 * bound, perhaps ask kglobalaccel. busy_ is set while a chain runs; a change that comes then only
 * sets dirty_, and settled, where the chains end, runs apply again for it. Beside this, the
 * portal's signals and the keys of the program's own window meet in held_, which refresh hands to
 * readings_.
 */
#include "platform/portal/portal_hotkeys.h"

#include <algorithm>
#include <utility>

#include "model/key_table.h"
#include "platform/sway/sway_keys.h"

namespace tapvane::platform::portal {

namespace {

constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kSession = "org.freedesktop.portal.Session";
}  // namespace

PortalHotkeys::PortalHotkeys(PortalBus& bus, Options options)
    : bus_(bus), options_(std::move(options)) {
    // This waits for the portal's answer. Versions 0 and 1 both leave useBind_ false: apply stops
    // at 0 before any session is made, and listShortcuts may still turn it on for version 1.
    version_ = bus_.version(kShortcuts);
    useBind_ = version_ >= 2;
    // Both subscriptions last as long as the object, not the session, so no press is missed
    // between making a session and subscribing; activated drops signals of sessions other than
    // session_.
    activatedSub_ = bus_.subscribe(kPortalPath, kShortcuts, "Activated",
                                   [this](sd_bus_message* m) { activated(m, true); });
    deactivatedSub_ = bus_.subscribe(kPortalPath, kShortcuts, "Deactivated",
                                     [this](sd_bus_message* m) { activated(m, false); });
}

PortalHotkeys::~PortalHotkeys() {
    // The signal callbacks hold `this`, so their subscriptions must end with the object. bus_ is
    // only a reference and has to be alive here.
    endSession();
    bus_.unsubscribe(activatedSub_);
    bus_.unsubscribe(deactivatedSub_);
}

std::string PortalHotkeys::shortcutId(const Chord& chord) {
    const std::string combo = sway::keyCombo(chord);
    return combo.empty() ? std::string() : "tapvane-" + combo;
}

std::string PortalHotkeys::trigger(const Chord& chord) {
    // The XDG shortcuts syntax: the modifiers CTRL, SHIFT (ALT, NUM, LOGO) and an xkbcommon key
    // name, joined by '+'. The key keeps its name's case ("CTRL+a", "SHIFT+Prior").
    const std::string key = sway::xkbKeyName(chord.vk);
    if (key.empty()) {
        return {};
    }
    // The order is fixed, so a chord has one spelling: with both modifiers, F3 gives
    // "CTRL+SHIFT+F3".
    return (chord.ctrl ? std::string("CTRL+") : std::string()) +
           (chord.shift ? std::string("SHIFT+") : std::string()) + key;
}

void PortalHotkeys::setMainWindowShown(bool shown) {
    if (mainShown_ != shown) {
        mainShown_ = shown;
        apply();
    }
}

void PortalHotkeys::keyFromWindow(int vk, PressModifiers mods, bool down) {
    // A release only leaves held_ and wakes nobody. A press takes the same way as one from the
    // portal, so the window's key repeats are dropped there too.
    if (!down) {
        held_.erase(vk);
        return;
    }
    press(vk, mods);
}

void PortalHotkeys::listenFor(const std::vector<Chord>& chords) {
    chords_ = chords;
    apply();
}

// Sorted and without duplicates, so that apply can compare two sets with == whatever order the
// core gave. With the main window hidden, {F12, F3, Esc, F3} becomes {F3}. Chords without an id
// are left out, since the portal could not name them.
std::vector<Chord> PortalHotkeys::wanted() const {
    std::vector<Chord> w;
    for (const Chord& c : chords_) {
        if (c.vk == vk::kEsc || (!mainShown_ && (c.vk == vk::kF11 || c.vk == vk::kF12)) ||
            shortcutId(c).empty()) {
            continue;
        }
        w.push_back(c);
    }
    std::sort(w.begin(), w.end());
    w.erase(std::unique(w.begin(), w.end()), w.end());
    return w;
}

// Worked out afresh at each call, against wanted() and not requested_: a chord just added counts
// as unbound from the moment listenFor has it, before the portal is even asked.
std::vector<Chord> PortalHotkeys::unbound() const {
    std::vector<Chord> missing;
    for (const Chord& c : wanted()) {
        if (!boundIds_.count(shortcutId(c))) {
            missing.push_back(c);
        }
    }
    return missing;
}

void PortalHotkeys::apply() {
    if (busy_) {
        dirty_ = true;
        return;
    }
    dirty_ = false;
    const std::vector<Chord> want = wanted();
    // An unchanged set is left alone only when it is really held: a live session without a
    // problem, or no session and nothing wanted. After a failure or a session closed by the
    // desktop the same set goes on past this test, so the next listenFor with it tries again.
    if (want == requested_ && (session_.empty() ? want.empty() : problem_.empty())) {
        return;
    }
    if (version_ == 0) {
        requested_ = want;
        fail("the desktop offers no GlobalShortcuts portal");
        return;
    }
    if (session_.empty()) {
        if (!want.empty()) {
            createSession();
        } else {
            requested_ = want;
        }
        return;
    }
    // An empty set is bound as well: the call replaces the whole set, so this is what takes the
    // last shortcuts away while the session stays.
    if (useBind_) {
        bindShortcuts();
        return;
    }
    // The older draft: a session's shortcuts are those it was created with. The new session
    // takes the same token, so it is made only once the portal has let the old one go.
    busy_ = true;
    const std::string old = session_;
    // The subscription ends before Close is sent, so that the end of a session closed on purpose
    // is not reported as the desktop's doing.
    bus_.unsubscribe(closedSub_);
    closedSub_ = 0;
    session_.clear();
    boundIds_.clear();
    bus_.call(old, kSession, "Close", nullptr, [this](bool, const std::string&) {
        busy_ = false;
        // The set is read again here, because it may have changed while Close was under way. The
        // outcome of Close is not looked at: its answer, good or bad, only marks when the next
        // session may be made.
        if (wanted().empty()) {
            requested_.clear();
            settled();
        } else {
            createSession();
        }
    });
}

// The first error stays in r, every later step is passed over, and the caller gets it as a
// negative errno. Ctrl+F3 goes out as the id "tapvane-Ctrl+F3" with the preferred trigger
// "CTRL+F3"; no chords give an empty array.
int PortalHotkeys::appendShortcuts(sd_bus_message* m, const std::vector<Chord>& chords) const {
    int r = sd_bus_message_open_container(m, 'a', "(sa{sv})");
    for (const Chord& c : chords) {
        if (r >= 0) {
            r = sd_bus_message_open_container(m, 'r', "sa{sv}");
        }
        if (r >= 0) {
            r = sd_bus_message_append(m, "s", shortcutId(c).c_str());
        }
        if (r >= 0) {
            r = appendOptions(m, {{"description", "Tapvanix " + sway::keyCombo(c)},
                                  {"preferred_trigger", trigger(c)}});
        }
        if (r >= 0) {
            r = sd_bus_message_close_container(m);
        }
    }
    return r < 0 ? r : sd_bus_message_close_container(m);
}

void PortalHotkeys::createSession() {
    busy_ = true;
    requested_ = wanted();
    // byId_ is refilled before the call is sent, so that an Activated coming right after the
    // binding already finds its chord.
    byId_.clear();
    for (const Chord& c : requested_) {
        byId_[shortcutId(c)] = c;
    }
    const std::vector<Chord> chords = requested_;
    const bool inCreate = !useBind_;
    bus_.request(
        kShortcuts, "CreateSession",
        [this, chords, inCreate](sd_bus_message* m, const std::string& token) {
            // The dictionary is built by hand because an Option holds only a string, a number or a
            // bool, and `shortcuts` is an array of structures.
            int r = sd_bus_message_open_container(m, 'a', "{sv}");
            auto entry = [&](const char* key, const std::string& value) {
                if (r >= 0) {
                    r = sd_bus_message_append(m, "{sv}", key, "s", value.c_str());
                }
            };
            entry("handle_token", token);
            entry("session_handle_token", options_.sessionToken);
            // Three containers are opened inside the dictionary: the entry, its variant and the
            // array. appendShortcuts closes the array itself, the next two closes end the variant
            // and the entry, and the last one below ends the dictionary.
            if (inCreate && r >= 0) {
                // The older draft's registration (see the header).
                if ((r = sd_bus_message_open_container(m, 'e', "sv")) >= 0 &&
                    (r = sd_bus_message_append(m, "s", "shortcuts")) >= 0 &&
                    (r = sd_bus_message_open_container(m, 'v', "a(sa{sv})")) >= 0 &&
                    (r = appendShortcuts(m, chords)) >= 0 &&
                    (r = sd_bus_message_close_container(m)) >= 0) {
                    r = sd_bus_message_close_container(m);
                }
            }
            return r < 0 ? r : sd_bus_message_close_container(m);
        },
        [this](Response code, sd_bus_message* results, const std::string& error) {
            if (code != Response::Granted) {
                fail(code == Response::Refused ? "the desktop refused the hotkeys"
                                               : "the hotkeys' session was not made: " +
                                                     (error.empty() ? "no answer" : error));
                return;
            }
            // session_ must be set first: the subscription, bindShortcuts and listShortcuts all
            // take the path from it.
            session_ = bus_.createdSession(results, options_.sessionToken);
            closedSub_ = bus_.subscribe(session_, kSession, "Closed", [this](sd_bus_message*) {
                // The subscription ends from within its own callback; the bus keeps ended ones
                // until processEvents is done, so the rest of this lambda can still run.
                bus_.unsubscribe(closedSub_);
                closedSub_ = 0;
                session_.clear();
                boundIds_.clear();
                held_.clear();
                // No new session is made from here. The problem and the empty session_ make apply
                // start over the next time it is called, even for the same set.
                problem_ = "the desktop closed the hotkeys' session";
                if (closed_) {
                    closed_();
                }
                if (changed_) {
                    changed_();
                }
            });
            if (useBind_) {
                bindShortcuts();
            } else {
                listShortcuts();
            }
        });
}

void PortalHotkeys::bindShortcuts() {
    busy_ = true;
    requested_ = wanted();
    // Ids of earlier sets stay in byId_, unlike in createSession, so a late Deactivated for a
    // chord just dropped still finds its key and takes it out of held_.
    for (const Chord& c : requested_) {
        byId_[shortcutId(c)] = c;
    }
    const std::vector<Chord> chords = requested_;
    const std::string session = session_;
    bus_.request(
        kShortcuts, "BindShortcuts",
        [this, chords, session](sd_bus_message* m, const std::string& token) {
            int r = sd_bus_message_append(m, "o", session.c_str());
            if (r >= 0) {
                r = appendShortcuts(m, chords);
            }
            if (r >= 0) {
                r = sd_bus_message_append(m, "s", "");
            }
            return r < 0 ? r : appendOptions(m, {{"handle_token", token}});
        },
        [this](Response code, sd_bus_message*, const std::string& error) {
            if (code != Response::Granted) {
                fail(code == Response::Refused
                         ? "the desktop refused the hotkeys"
                         : "the hotkeys were not bound: " + (error.empty() ? "no answer" : error));
                return;
            }
            // The answer names the triggers asked for even where the desktop gave none: what
            // holds is asked next.
            listShortcuts();
        });
}

void PortalHotkeys::listShortcuts() {
    busy_ = true;
    const std::string session = session_;
    bus_.request(
        kShortcuts, "ListShortcuts",
        [session](sd_bus_message* m, const std::string& token) {
            const int r = sd_bus_message_append(m, "o", session.c_str());
            return r < 0 ? r : appendOptions(m, {{"handle_token", token}});
        },
        [this](Response code, sd_bus_message* results, const std::string& error) {
            if (code != Response::Granted) {
                fail("the hotkeys bound could not be listed: " +
                     (error.empty() ? std::string("refused") : error));
                return;
            }
            // Two things are gathered: `bound` has the ids with a trigger, listedAny tells whether
            // the session knows any shortcut at all. A session that lists its shortcuts without
            // triggers did take them, and is not bound a second way below.
            std::set<std::string> bound;
            bool listedAny = false;
            readOptions(results, [&](const std::string& key, sd_bus_message* v) {
                if (key != "shortcuts" || sd_bus_message_enter_container(v, 'a', "(sa{sv})") < 0) {
                    return false;
                }
                while (sd_bus_message_enter_container(v, 'r', "sa{sv}") > 0) {
                    const char* id = nullptr;
                    std::string described;
                    sd_bus_message_read(v, "s", &id);
                    readOptions(v, [&](const std::string& k, sd_bus_message* value) {
                        const char* text = nullptr;
                        if (k == "trigger_description" &&
                            sd_bus_message_read(value, "s", &text) >= 0) {
                            described = text;
                            return true;
                        }
                        return false;
                    });
                    sd_bus_message_exit_container(v);
                    listedAny = true;
                    // A shortcut listed without a trigger is one the user cannot press.
                    if (id != nullptr && !described.empty()) {
                        bound.insert(id);
                    }
                }
                sd_bus_message_exit_container(v);
                return true;
            });
            if (!useBind_ && !triedBind_ && !listedAny && !requested_.empty()) {
                // A version 1 portal whose backend ignored the shortcuts of CreateSession: the
                // documented interface's BindShortcuts is what binds there.
                useBind_ = true;
                triedBind_ = true;
                bindShortcuts();
                return;
            }
            // The service can only strike ids out, so with nothing bound there is nothing to ask
            // it.
            if (options_.askKGlobalAccel && !bound.empty()) {
                checkKGlobalAccel(std::move(bound));
                return;
            }
            boundIds_ = std::move(bound);
            problem_.clear();
            settled();
        });
}

void PortalHotkeys::checkKGlobalAccel(std::set<std::string> bound) {
    // KWin keeps the session's shortcuts as a component named after the session's token; a
    // shortcut whose key was taken has no active key there (none, or 0).
    std::string component = "/component/";
    // What is not an ASCII letter or digit becomes '_', byte by byte: "tapvane" stays as it is,
    // "my-app.1" would give "/component/my_app_1".
    for (const char c : options_.sessionToken) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        component += plain ? c : '_';
    }
    const std::string session = session_;
    bus_.callService("org.kde.kglobalaccel", component, "org.kde.kglobalaccel.Component",
                     "allShortcutInfos", nullptr,
                     [this, bound, session](sd_bus_message* reply, const std::string&) mutable {
                         // The answer belongs to the session it was asked for; taking it for
                         // another would report the wrong chords as bound. settled must still run,
                         // or busy_ would hold back every later change.
                         if (session != session_) {
                             settled();  // the session ended meanwhile; its successor asks again
                             return;
                         }
                         if (reply != nullptr &&
                             sd_bus_message_enter_container(reply, 'a', "(ssssssaiai)") > 0) {
                             while (sd_bus_message_enter_container(reply, 'r', "ssssssaiai") > 0) {
                                 const char* id = nullptr;
                                 const void* keys = nullptr;
                                 std::size_t size = 0;
                                 bool hasKey = false;
                                 // Of the six strings only the first, the id, is kept. The first
                                 // array has the active keys, with its size in bytes: 8 bytes are
                                 // two codes. An empty array or one of zeros strikes the id out.
                                 if (sd_bus_message_read(reply, "ssssss", &id, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr) >= 0 &&
                                     sd_bus_message_read_array(reply, 'i', &keys, &size) >= 0) {
                                     const auto* codes = static_cast<const std::int32_t*>(keys);
                                     for (std::size_t i = 0; i < size / sizeof(std::int32_t); ++i) {
                                         hasKey = hasKey || codes[i] != 0;
                                     }
                                     if (!hasKey && id != nullptr) {
                                         bound.erase(id);
                                     }
                                 }
                                 sd_bus_message_skip(reply, "ai");
                                 sd_bus_message_exit_container(reply);
                             }
                         }
                         // Without an answer (no such service) the portal's word stands.
                         boundIds_ = std::move(bound);
                         problem_.clear();
                         settled();
                     });
}

void PortalHotkeys::settled() {
    // busy_ goes first, so that a callback which calls listenFor can start the next chain at once.
    // dirty_ is still set during changed_, and settling() then tells the callback that the result
    // is not the last one.
    busy_ = false;
    if (changed_) {
        changed_();
    }
    if (dirty_) {
        apply();
    }
}

// A session that exists is kept. With boundIds_ empty, unbound() names every chord wanted, and the
// problem makes the next apply try again.
void PortalHotkeys::fail(const std::string& why) {
    boundIds_.clear();
    problem_ = why;
    settled();
}

void PortalHotkeys::endSession() {
    if (!session_.empty()) {
        bus_.closeSession(session_);
        session_.clear();
    }
    bus_.unsubscribe(closedSub_);
    closedSub_ = 0;
    boundIds_.clear();
}

void PortalHotkeys::activated(sd_bus_message* m, bool down) {
    const char* session = nullptr;
    const char* id = nullptr;
    std::uint64_t timestamp = 0;
    // While there is no session, session_ is empty and equals no object path, so signals are
    // dropped. The strings belong to the message and are used only while it is being handled.
    if (sd_bus_message_read(m, "ost", &session, &id, &timestamp) < 0 || session_ != session) {
        return;
    }
    const auto it = byId_.find(id);
    if (it == byId_.end()) {
        return;
    }
    const Chord& c = it->second;
    if (down) {
        press(c.vk, PressModifiers{c.ctrl, c.shift});
    } else {
        // held_ goes by key alone, without modifiers, so the end of any chord on this key releases
        // it.
        held_.erase(c.vk);
    }
}

void PortalHotkeys::press(int vk, PressModifiers mods) {
    if (held_.count(vk)) {
        return;  // a repeat, not a new press
    }
    held_[vk] = mods;
    // Each press is told to readings_ by itself, because one already released again by the next
    // refresh is no longer in held_. The wake comes last, when both are up to date.
    readings_.pressed(vk, mods);
    if (wake_) {
        wake_();
    }
}

void PortalHotkeys::refresh() {
    readings_.read(held_);
}

}  // namespace tapvane::platform::portal
