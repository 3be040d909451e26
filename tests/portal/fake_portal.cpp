// A small stand-in for the desktop portals (org.freedesktop.portal.Desktop) on the tests' own
// session bus: GlobalShortcuts, RemoteDesktop and ScreenCast as far as the program uses them.
// Every call is printed on one line, "call Interface.Method <arguments>", in the order it came;
// Request answers follow at once. Commands on standard input change what it does next:
//
//   refuse N             the next request is answered with response N (1 refused, 2 ended)
//   refuse-trigger T     a shortcut whose preferred trigger is T is not bound (still named in
//                        BindShortcuts' answer, as a desktop does, but not listed)
//   activate ID          Activated / Deactivated of the shortcut ID on the shortcuts' session
//   deactivate ID
//   close shortcuts      Closed on the shortcuts' session, or on the remote input's
//   close remote
//
// Options: --shortcuts-version N (1: the older draft, shortcuts in CreateSession, BindShortcuts
// registers nothing; 2: as documented, BindShortcuts binds); --bind-only makes a version 1
// portal whose backend ignores CreateSession's shortcuts and binds with BindShortcuts, as
// GNOME 48 and Plasma 6 do. "ready" is printed once the name is owned.

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

namespace {

// Besides naming the object that carries the three portal interfaces, this is the prefix of every
// request and session path built below. Session paths must stay under the "/session" path that
// main registers, or Close would not reach closeSession.
constexpr const char* kPath = "/org/freedesktop/portal/desktop";

sd_bus* bus = nullptr;
std::uint32_t shortcutsVersion = 2;
bool bindOnly = false;
// Used once: answer takes it and puts it back to 0, so a "refuse" hits the next call that is
// answered through a Request, whichever interface that is. Notify calls do not use it up.
std::uint32_t nextResponse = 0;
// Triggers are only ever added here, so a refusal holds until the process ends. They are compared
// as whole strings, exactly as the client wrote them.
std::set<std::string> refusedTriggers;
int grants = 0;

// The trigger a client asked for is kept as text and handed back unchanged as trigger_description.
struct Shortcut {
    std::string id;
    std::string description;
    std::string trigger;
};
// One shortcuts session is known at a time: a later successful CreateSession replaces it, and
// empty means there is none.
std::string shortcutsSession;
// What ListShortcuts reports. A bind replaces the whole list and does not add to it.
std::vector<Shortcut> bound;
std::string remoteSession;

void dumpOne(sd_bus_message* m, std::string& out);

// Prints what is left at the current level of the message. Peeking gives 0 at the end of a
// container as well as at the end of the message, so the same loop serves arguments, array
// elements and struct fields.
void dumpAll(sd_bus_message* m, std::string& out) {
    bool first = true;
    char type = 0;
    const char* contents = nullptr;
    while (sd_bus_message_peek_type(m, &type, &contents) > 0) {
        if (!first) {
            out += ", ";
        }
        first = false;
        dumpOne(m, out);
    }
}

// Prints one value and moves the read position past it. Every branch has to consume its value, or
// the loop in dumpAll would see the same one again and never end. Containers go back through
// dumpAll, so nesting may be of any depth.
void dumpOne(sd_bus_message* m, std::string& out) {
    char type = 0;
    const char* contents = nullptr;
    sd_bus_message_peek_type(m, &type, &contents);
    switch (type) {
        case 'a': {
            // For an array, contents is the signature of its elements, known even when it has
            // none: an empty a{sv} prints as {} and an empty list as [].
            const bool dict = contents[0] == '{';
            sd_bus_message_enter_container(m, type, contents);
            out += dict ? "{" : "[";
            dumpAll(m, out);
            out += dict ? "}" : "]";
            sd_bus_message_exit_container(m);
            return;
        }
        case 'r':
            sd_bus_message_enter_container(m, type, contents);
            out += "(";
            dumpAll(m, out);
            out += ")";
            sd_bus_message_exit_container(m);
            return;
        case 'e': {
            // A dictionary's key as it is: {handle_token: "t1"}.
            sd_bus_message_enter_container(m, type, contents);
            const char* key = nullptr;
            sd_bus_message_read_basic(m, 's', &key);
            out += std::string(key) + ": ";
            dumpOne(m, out);
            sd_bus_message_exit_container(m);
            return;
        }
        case 'v':
            // A variant leaves no mark in the output: a u of 3 inside one prints as plain 3.
            sd_bus_message_enter_container(m, type, contents);
            dumpOne(m, out);
            sd_bus_message_exit_container(m);
            return;
        case 's':
        case 'o':
        case 'g': {
            const char* s = nullptr;
            sd_bus_message_read_basic(m, type, &s);
            out += "\"" + std::string(s) + "\"";
            return;
        }
        case 'd': {
            double d = 0;
            sd_bus_message_read_basic(m, type, &d);
            // A stream's default format drops trailing zeros, so 100.0 prints as 100 and 0.5 as
            // 0.5, where std::to_string would give 100.000000. It keeps six significant digits:
            // 1234.5678 prints as 1234.57.
            std::ostringstream text;
            text << d;
            out += text.str();
            return;
        }
        case 'b': {
            // sd-bus stores a boolean as an int, so reading into a bool would write past it.
            int b = 0;
            sd_bus_message_read_basic(m, type, &b);
            out += b ? "true" : "false";
            return;
        }
        case 'i': {
            std::int32_t i = 0;
            sd_bus_message_read_basic(m, type, &i);
            out += std::to_string(i);
            return;
        }
        case 'u': {
            std::uint32_t u = 0;
            sd_bus_message_read_basic(m, type, &u);
            out += std::to_string(u);
            return;
        }
        case 't': {
            std::uint64_t t = 0;
            sd_bus_message_read_basic(m, type, &t);
            out += std::to_string(t);
            return;
        }
        default:
            sd_bus_message_skip(m, nullptr);
            out += "?";
    }
}

// Every handler but closeSession calls this first. The interface is cut to its last part, so
// org.freedesktop.portal.RemoteDesktop with Start gives "call RemoteDesktop.Start ". The rewind
// lets the handler read the arguments again from the first, and std::endl flushes the line at once
// even into a pipe.
void print(sd_bus_message* m) {
    std::string interface = sd_bus_message_get_interface(m);
    interface = interface.substr(interface.rfind('.') + 1);
    std::string line = "call " + interface + "." + sd_bus_message_get_member(m) + " ";
    dumpAll(m, line);
    sd_bus_message_rewind(m, 1);
    std::cout << line << std::endl;
}

// The sender's part of Request and session paths: ":1.42" is "1_42".
std::string senderPart(sd_bus_message* m) {
    std::string s;
    for (const char* c = sd_bus_message_get_sender(m) + 1; *c; ++c) {
        s += *c == '.' ? '_' : *c;
    }
    return s;
}

// Skips the arguments before the options, then finds `key`'s string (or u as text).
std::string option(sd_bus_message* m, int skip, const std::string& key) {
    // Starts from the first argument wherever the caller had got to, and rewinds again at the end,
    // so a caller must not count on keeping its own read position. A key that is not there gives
    // an empty string.
    sd_bus_message_rewind(m, 1);
    for (int i = 0; i < skip; ++i) {
        sd_bus_message_skip(m, nullptr);
    }
    std::string found;
    sd_bus_message_enter_container(m, 'a', "{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* k = nullptr;
        sd_bus_message_read(m, "s", &k);
        char type = 0;
        const char* contents = nullptr;
        sd_bus_message_peek_type(m, &type, &contents);
        if (k == key && std::strcmp(contents, "s") == 0) {
            const char* s = nullptr;
            sd_bus_message_read(m, "v", "s", &s);
            found = s;
        } else if (k == key && std::strcmp(contents, "u") == 0) {
            std::uint32_t u = 0;
            sd_bus_message_read(m, "v", "u", &u);
            found = std::to_string(u);
        } else {
            // The value has to be consumed even when it is not wanted, because sd-bus refuses to
            // leave a container that has unread content.
            sd_bus_message_skip(m, "v");
        }
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_rewind(m, 1);
    return found;
}

// Reads an a(sa{sv}) of shortcuts at the read position.
std::vector<Shortcut> readShortcuts(sd_bus_message* m) {
    std::vector<Shortcut> list;
    sd_bus_message_enter_container(m, 'a', "(sa{sv})");
    while (sd_bus_message_enter_container(m, 'r', "sa{sv}") > 0) {
        Shortcut s;
        const char* id = nullptr;
        sd_bus_message_read(m, "s", &id);
        s.id = id;
        sd_bus_message_enter_container(m, 'a', "{sv}");
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* k = nullptr;
            const char* v = nullptr;
            sd_bus_message_read(m, "s", &k);
            // Both values are read as strings. Any key other than "description" ends up in
            // trigger, and a shortcut that names no trigger keeps an empty one.
            sd_bus_message_read(m, "v", "s", &v);
            (std::strcmp(k, "description") == 0 ? s.description : s.trigger) = v;
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        sd_bus_message_exit_container(m);
        list.push_back(s);
    }
    sd_bus_message_exit_container(m);
    return list;
}

void appendShortcuts(sd_bus_message* s, const std::vector<Shortcut>& list) {
    sd_bus_message_open_container(s, 'a', "(sa{sv})");
    for (const Shortcut& sc : list) {
        // The 2 is the number of dictionary entries that follow, each a key, the variant's type
        // and its value. It must change with them.
        sd_bus_message_append(s, "(sa{sv})", sc.id.c_str(), 2, "description", "s",
                              sc.description.c_str(), "trigger_description", "s",
                              sc.trigger.c_str());
    }
    sd_bus_message_close_container(s);
}

// Replies with the Request's path and sends its Response, with results written by `results`.
template <typename Results>
int answer(sd_bus_message* m, int optionsAt, Results results) {
    // The path follows from the caller's bus name and its own token, so a client can work it out
    // and listen before it calls: ":1.42" with the token "t1" gives
    // /org/freedesktop/portal/desktop/request/1_42/t1. optionsAt is the number of arguments before
    // the options.
    const std::string path = std::string(kPath) + "/request/" + senderPart(m) + "/" +
                             option(m, optionsAt, "handle_token");
    // The reply goes out before the signal on the same connection, so the caller has the path when
    // Response arrives.
    sd_bus_reply_method_return(m, "o", path.c_str());
    const std::uint32_t code = nextResponse;
    nextResponse = 0;
    sd_bus_message* signal = nullptr;
    sd_bus_message_new_signal(bus, &signal, path.c_str(), "org.freedesktop.portal.Request",
                              "Response");
    sd_bus_message_append(signal, "u", code);
    sd_bus_message_open_container(signal, 'a', "{sv}");
    // The callbacks also change the fake's state (sessions, bound shortcuts, grants), so a refused
    // request leaves all of that as it was. The dictionary is still written, empty, because
    // Response carries one in either case.
    if (code == 0) {
        results(signal);
    }
    sd_bus_message_close_container(signal);
    sd_bus_send(bus, signal, nullptr);
    sd_bus_message_unref(signal);
    // A positive value tells sd-bus that the call is dealt with; the reply has already been sent
    // above.
    return 1;
}

// Keeps the order asked for and drops the refused ones: with "CTRL+b" refused, asking for "CTRL+a"
// and "CTRL+b" leaves only "CTRL+a".
std::vector<Shortcut> granted(const std::vector<Shortcut>& asked) {
    std::vector<Shortcut> given;
    for (const Shortcut& s : asked) {
        if (!refusedTriggers.count(s.trigger)) {
            given.push_back(s);
        }
    }
    return given;
}

int createShortcutsSession(sd_bus_message* m, void*, sd_bus_error*) {
    print(m);
    const std::string session = std::string(kPath) + "/session/" + senderPart(m) + "/" +
                                option(m, 0, "session_handle_token");
    std::vector<Shortcut> asked;
    if (shortcutsVersion == 1 && !bindOnly) {
        // The older draft: the shortcuts come with the session.
        sd_bus_message_enter_container(m, 'a', "{sv}");
        // option has just rewound the message, so reading begins at the options, the only
        // argument.
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* k = nullptr;
            sd_bus_message_read(m, "s", &k);
            if (std::strcmp(k, "shortcuts") == 0) {
                sd_bus_message_enter_container(m, 'v', "a(sa{sv})");
                asked = readShortcuts(m);
                sd_bus_message_exit_container(m);
            } else {
                sd_bus_message_skip(m, "v");
            }
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_rewind(m, 1);
    }
    return answer(m, 0, [&](sd_bus_message* s) {
        shortcutsSession = session;
        // Outside the older draft asked is empty here, so a new session starts with nothing bound.
        bound = granted(asked);
        sd_bus_message_append(s, "{sv}", "session_handle", "s", session.c_str());
    });
}

// The shortcuts are the second argument, after the session's path, and the options come after
// three. They are read before answer runs, since the token lookup in there moves the read
// position.
int bindShortcuts(sd_bus_message* m, void*, sd_bus_error*) {
    print(m);
    sd_bus_message_skip(m, "o");
    const std::vector<Shortcut> asked = readShortcuts(m);
    sd_bus_message_rewind(m, 1);
    return answer(m, 3, [&](sd_bus_message* s) {
        const bool binds = shortcutsVersion >= 2 || bindOnly;
        if (binds) {
            bound = granted(asked);
        }
        // The answer names every trigger asked for, given or not.
        sd_bus_message_open_container(s, 'e', "sv");
        sd_bus_message_append(s, "s", "shortcuts");
        sd_bus_message_open_container(s, 'v', "a(sa{sv})");
        // With A and B asked for and B's trigger refused, this names both, while ListShortcuts
        // then gives A alone. When BindShortcuts does not bind, the list is empty and bound stays
        // as it was.
        appendShortcuts(s, binds ? asked : std::vector<Shortcut>{});
        sd_bus_message_close_container(s);
        sd_bus_message_close_container(s);
    });
}

int listShortcuts(sd_bus_message* m, void*, sd_bus_error*) {
    print(m);
    return answer(m, 1, [&](sd_bus_message* s) {
        sd_bus_message_open_container(s, 'e', "sv");
        sd_bus_message_append(s, "s", "shortcuts");
        sd_bus_message_open_container(s, 'v', "a(sa{sv})");
        appendShortcuts(s, bound);
        sd_bus_message_close_container(s);
        sd_bus_message_close_container(s);
    });
}

int createRemoteSession(sd_bus_message* m, void*, sd_bus_error*) {
    print(m);
    const std::string session = std::string(kPath) + "/session/" + senderPart(m) + "/" +
                                option(m, 0, "session_handle_token");
    return answer(m, 0, [&](sd_bus_message* s) {
        remoteSession = session;
        sd_bus_message_append(s, "{sv}", "session_handle", "s", session.c_str());
    });
}

// Serves SelectDevices and SelectSources, which both have their options after one argument. What
// was selected is not stored; it shows only in the printed line.
int plainRequest(sd_bus_message* m, void*, sd_bus_error*) {
    print(m);
    return answer(m, 1, [](sd_bus_message*) {});
}

int startRemote(sd_bus_message* m, void*, sd_bus_error*) {
    print(m);
    return answer(m, 2, [](sd_bus_message* s) {
        // Two monitors: one left of the primary, at a negative origin.
        sd_bus_message_append(s, "{sv}", "devices", "u", 3u);
        sd_bus_message_open_container(s, 'e', "sv");
        sd_bus_message_append(s, "s", "streams");
        sd_bus_message_open_container(s, 'v', "a(ua{sv})");
        // The first 2 counts the streams, the 2 after each stream's number its properties. Stream
        // 51 covers x from -1280 to -1 and stream 52 from 0 to 1919, so they touch at x = 0
        // without overlapping.
        sd_bus_message_append(s, "a(ua{sv})", 2, 51u, 2, "position", "(ii)", -1280, 0, "size",
                              "(ii)", 1280, 1024, 52u, 2, "position", "(ii)", 0, 0, "size", "(ii)",
                              1920, 1080);
        sd_bus_message_close_container(s);
        sd_bus_message_close_container(s);
        // Each granted Start gives a new token, "granted-1", then "granted-2"; a refused one does
        // not count.
        const std::string token = "granted-" + std::to_string(++grants);
        sd_bus_message_append(s, "{sv}", "restore_token", "s", token.c_str());
    });
}

// These calls have no Request: the empty reply is the whole answer, and the printed line is their
// only effect.
int notifyCall(sd_bus_message* m, void*, sd_bus_error*) {
    print(m);
    return sd_bus_reply_method_return(m, "");
}

int closeSession(sd_bus_message* m, void*, sd_bus_error*) {
    std::cout << "call Session.Close " << sd_bus_message_get_path(m) << std::endl;
    if (shortcutsSession == sd_bus_message_get_path(m)) {
        shortcutsSession.clear();
        bound.clear();
    }
    return sd_bus_reply_method_return(m, "");
}

int shortcutsVersionProperty(sd_bus* b, const char*, const char*, const char*,
                             sd_bus_message* reply, void*, sd_bus_error*) {
    (void)b;
    return sd_bus_message_append(reply, "u", shortcutsVersion);
}

// Shared by two tables, so the interface's name decides: 4 for ScreenCast, 2 for RemoteDesktop.
int fixedVersion(sd_bus* b, const char*, const char* interface, const char*, sd_bus_message* reply,
                 void*, sd_bus_error*) {
    (void)b;
    return sd_bus_message_append(reply, "u", std::strstr(interface, "ScreenCast") ? 4u : 2u);
}

// sd-bus checks a call against these signatures before it runs the handler, which is why the
// handlers read without checking types. The place of the options in a signature must match the
// number its handler gives to answer: 0 for CreateSession, 3 for BindShortcuts, 1 for
// ListShortcuts.
const sd_bus_vtable shortcutsTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("version", "u", shortcutsVersionProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("CreateSession", "a{sv}", "o", createShortcutsSession, 0),
    SD_BUS_METHOD("BindShortcuts", "oa(sa{sv})sa{sv}", "o", bindShortcuts, 0),
    SD_BUS_METHOD("ListShortcuts", "oa{sv}", "o", listShortcuts, 0),
    SD_BUS_SIGNAL("Activated", "osta{sv}", 0),
    SD_BUS_SIGNAL("Deactivated", "osta{sv}", 0),
    SD_BUS_VTABLE_END};

const sd_bus_vtable remoteTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("version", "u", fixedVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("CreateSession", "a{sv}", "o", createRemoteSession, 0),
    SD_BUS_METHOD("SelectDevices", "oa{sv}", "o", plainRequest, 0),
    SD_BUS_METHOD("Start", "osa{sv}", "o", startRemote, 0),
    SD_BUS_METHOD("NotifyPointerMotionAbsolute", "oa{sv}udd", "", notifyCall, 0),
    SD_BUS_METHOD("NotifyPointerButton", "oa{sv}iu", "", notifyCall, 0),
    SD_BUS_METHOD("NotifyKeyboardKeysym", "oa{sv}iu", "", notifyCall, 0),
    SD_BUS_METHOD("NotifyKeyboardKeycode", "oa{sv}iu", "", notifyCall, 0),
    SD_BUS_VTABLE_END};

// Only source selection is offered here; the session and the streams come from RemoteDesktop's
// CreateSession and Start.
const sd_bus_vtable screenCastTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("version", "u", fixedVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("SelectSources", "oa{sv}", "o", plainRequest, 0), SD_BUS_VTABLE_END};

// Session paths are made while running, from sender and token, so main registers this table as a
// fallback for everything below "/session".
const sd_bus_vtable sessionTable[] = {SD_BUS_VTABLE_START(0),
                                      SD_BUS_METHOD("Close", "", "", closeSession, 0),
                                      SD_BUS_SIGNAL("Closed", "a{sv}", 0), SD_BUS_VTABLE_END};

void shortcutSignal(const char* member, const std::string& id) {
    // The id is sent as given, without a look at bound. The timestamp is a fixed 1000, spelled as
    // 64 bits because a variadic call would otherwise pass an int where "t" needs eight bytes; the
    // last 0 means an empty dictionary.
    sd_bus_emit_signal(bus, kPath, "org.freedesktop.portal.GlobalShortcuts", member, "osta{sv}",
                       shortcutsSession.c_str(), id.c_str(), std::uint64_t{1000}, 0);
}

void command(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    std::string arg;
    in >> verb >> arg;
    if (verb == "refuse") {
        nextResponse = static_cast<std::uint32_t>(std::stoul(arg));
    } else if (verb == "refuse-trigger") {
        refusedTriggers.insert(arg);
    } else if (verb == "activate") {
        shortcutSignal("Activated", arg);
    } else if (verb == "deactivate") {
        shortcutSignal("Deactivated", arg);
    } else if (verb == "close") {
        // Anything but "remote" means the shortcuts' session. It is a reference, so the path has
        // to be used for the signal before it is cleared.
        std::string& session = arg == "remote" ? remoteSession : shortcutsSession;
        sd_bus_emit_signal(bus, session.c_str(), "org.freedesktop.portal.Session", "Closed",
                           "a{sv}", 0);
        session.clear();
    }
    // Signals are written out before "done" is printed, so whoever reads that line knows the
    // command has taken effect. An unknown verb changes nothing and is still answered.
    sd_bus_flush(bus);
    std::cout << "done " << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bind-only") == 0) {
            bindOnly = true;
        } else if (std::strcmp(argv[i], "--shortcuts-version") == 0 && i + 1 < argc) {
            shortcutsVersion = static_cast<std::uint32_t>(std::atoi(argv[i + 1]));
        }
    }
    // The interfaces are in place before the name is requested, so a client that sees the name
    // owned can call them straight away.
    if (sd_bus_open_user(&bus) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, kPath, "org.freedesktop.portal.GlobalShortcuts",
                                 shortcutsTable, nullptr) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, kPath, "org.freedesktop.portal.RemoteDesktop",
                                 remoteTable, nullptr) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, kPath, "org.freedesktop.portal.ScreenCast",
                                 screenCastTable, nullptr) < 0 ||
        sd_bus_add_fallback_vtable(bus, nullptr, "/org/freedesktop/portal/desktop/session",
                                   "org.freedesktop.portal.Session", sessionTable, nullptr,
                                   nullptr) < 0) {
        std::cerr << "fake portal: no bus\n";
        return 1;
    }
    // The name may still be held a moment by the fake of a test that just ended.
    int owned = -1;
    // Without flags the request neither queues nor takes the name over, but fails while another
    // holds it. 1500 tries with 20 ms between them wait about 30 seconds; poll without descriptors
    // is just a sleep.
    for (int attempt = 0; attempt < 1500 && owned < 0; ++attempt) {
        owned = sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0);
        if (owned < 0) {
            poll(nullptr, 0, 20);
        }
    }
    if (owned < 0) {
        std::cerr << "fake portal: the portal's name is taken\n";
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::string partial;
    for (;;) {
        // Drained before waiting: messages sd-bus has already read into memory no longer make its
        // descriptor readable, so poll could sleep on them.
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        sd_bus_flush(bus);
        pollfd fds[2] = {{0, POLLIN, 0},
                         {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}};
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        if (fds[0].revents) {
            char buffer[512];
            const ssize_t n = read(0, buffer, sizeof buffer);
            // End of input ends the fake, so it goes when the test closes its end of the pipe.
            if (n <= 0) {
                break;
            }
            partial.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            // A read may bring several lines or part of one. "refuse 1\nclose re" runs "refuse 1"
            // and keeps "close re" until the rest and its newline arrive.
            while ((end = partial.find('\n')) != std::string::npos) {
                command(partial.substr(0, end));
                partial.erase(0, end + 1);
            }
        }
        if (fds[1].revents & (POLLHUP | POLLERR)) {
            break;
        }
    }
    sd_bus_flush_close_unref(bus);
    return 0;
}
