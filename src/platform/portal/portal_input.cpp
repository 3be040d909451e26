/*
 * Gives the program a pointer and a keyboard through one portal session, which a chain of requests
 * sets up: the handler of each granted answer calls the next step, and a refusal on the way ends
 * in fail(). The last handler stores the monitors' streams and sets state_ to Ready. From then on
 * clicks, motions and keys go out through notify(), which drops whatever comes in another state.
 * send() decides for each stroke between key events and the clipboard. The handlers capture this
 * and work on shared members such as session_ and state_, so the order of steps matters.
 */
#include "platform/portal/portal_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <utility>

#include "model/utf8.h"
#include "platform/wayland/wayland_keymap.h"

namespace tapvane::platform::portal {

namespace {

constexpr const char* kRemote = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kSession = "org.freedesktop.portal.Session";

// SelectDevices' device types and SelectSources' source types.
constexpr std::uint32_t kKeyboard = 1;
// Device types are bits: keyboard and pointer together are 1 | 2 = 3, and the answer to Start is
// tested bit by bit.
constexpr std::uint32_t kPointerDevice = 2;
constexpr std::uint32_t kMonitor = 1;
// Kept until the user revokes it.
constexpr std::uint32_t kPersistUntilRevoked = 2;

// Linux input's button codes.
constexpr std::int32_t kButtonLeft = 0x110;
constexpr std::int32_t kButtonRight = 0x111;

constexpr std::uint32_t kShiftSym = 0xffe1;
constexpr std::uint32_t kControlSym = 0xffe3;
constexpr std::uint32_t kAltSym = 0xffe9;
// A small v, whose keysym equals its Latin-1 code, so that Ctrl alone completes the paste
// shortcut.
constexpr std::uint32_t kVSym = 0x76;

// Linux input's key codes, for keys named by place rather than by what they type.
constexpr std::int32_t kKeyLeftCtrl = 29;
constexpr std::int32_t kKeyRightCtrl = 97;
constexpr std::int32_t kKeyLeftShift = 42;
constexpr std::int32_t kKeyRightShift = 54;
constexpr std::int32_t kKeyV = 47;

// Makes the folder and each one above it: "/a/b/c" gives /a, then /a/b, then /a/b/c. The search
// begins at index 1 to pass over the root's slash. Results are not looked at, since mkdir also
// fails for a folder that is already there; if one really is missing, opening the file in it fails
// later.
void makeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
    }
    mkdir(path.c_str(), 0700);
}

}  // namespace

// Only settles where the token is kept; nothing goes over the bus before start(). With no folder
// given and no absolute path in the environment, tokenFile_ stays empty and writeToken() does
// nothing.
PortalInput::PortalInput(PortalBus& bus, Options options)
    : bus_(bus), options_(std::move(options)) {
    std::string folder = options_.stateFolder;
    if (folder.empty()) {
        const char* state = std::getenv("XDG_STATE_HOME");
        const char* home = std::getenv("HOME");
        // A relative path would depend on the working directory, so it is passed over. The test
        // also turns down a variable that is set but empty, whose first character is the
        // terminator.
        if (state != nullptr && state[0] == '/') {
            folder = std::string(state) + "/tapvanix";
        } else if (home != nullptr && home[0] == '/') {
            folder = std::string(home) + "/.local/state/tapvanix";
        }
    }
    if (!folder.empty()) {
        tokenFile_ = folder + "/remote-desktop-token";
    }
}

PortalInput::~PortalInput() {
    // The Closed handler captures this, so it is taken off the bus before the members go. session_
    // is empty when no session was made or the desktop has already closed it, and then there is
    // nothing to close.
    bus_.unsubscribe(closedSub_);
    if (!session_.empty()) {
        bus_.closeSession(session_);
    }
}

// A file that is missing or cannot be read gives an empty string, which selectDevices() takes as
// having no token. Only the first line counts, as writeToken() ends the token with a newline.
std::string PortalInput::readToken() const {
    std::ifstream in(tokenFile_);
    std::string token;
    std::getline(in, token);
    return token;
}

// Writes a new file beside the old one and renames it over that. The rename replaces the name in
// one step, so a program that stops midway leaves the earlier token whole.
void PortalInput::writeToken(const std::string& token) const {
    if (tokenFile_.empty()) {
        return;
    }
    makeFolders(tokenFile_.substr(0, tokenFile_.rfind('/')));
    const std::string temporary = tokenFile_ + ".new";
    {
        // This inner block ends the stream's life, and so closes the file, before the rename.
        std::ofstream out(temporary, std::ios::trunc);
        out << token << "\n";
        // The flush brings out errors that buffering hides, such as a full disk, and also catches
        // a file that did not open. The earlier token then stays in place.
        if (!out.flush()) {
            std::remove(temporary.c_str());
            return;
        }
    }
    std::rename(temporary.c_str(), tokenFile_.c_str());
}

// Sends the first request of the chain and returns; state_ stays Starting until an answer handler
// or fail() changes it. A version of 0 counts as having no portal.
void PortalInput::start() {
    version_ = bus_.version(kRemote);
    if (version_ == 0) {
        fail("the desktop offers no RemoteDesktop portal");
        return;
    }
    const std::string token = bus_.newToken();
    bus_.request(
        kRemote, "CreateSession",
        [token](sd_bus_message* m, const std::string& handle) {
            // Two names go along: handle belongs to this one request, token to the session that
            // comes of it. The answer handler keeps a copy of token to find the session's path.
            return appendOptions(m, {{"handle_token", handle}, {"session_handle_token", token}});
        },
        [this, token](Response code, sd_bus_message* results, const std::string& error) {
            // Only a Failed answer has its error text added to the message; the other answers
            // short of Granted are told as a refusal. The later steps do the same.
            if (code != Response::Granted) {
                fail(code == Response::Failed ? "no remote input session: " + error
                                              : "the desktop refused remote input");
                return;
            }
            session_ = bus_.createdSession(results, token);
            // Subscribed before the next step, so that a session closed while the consent is still
            // being asked is noticed too.
            closedSub_ = bus_.subscribe(session_, kSession, "Closed", [this](sd_bus_message*) {
                bus_.unsubscribe(closedSub_);
                closedSub_ = 0;
                // Cleared so that the destructor does not close a session that is already gone.
                session_.clear();
                // Closed before it was ready: the answer of the start's step says why (GNOME
                // closes the session of a cancelled consent dialog too), whether it came before
                // or still comes.
                if (state_ != State::Ready) {
                    return;
                }
                // Leaving Ready is what stops input: notify() then sends nothing and paste()
                // returns false.
                state_ = State::Closed;
                problem_ = "the desktop closed the remote input session";
                changed();
            });
            selectDevices();
        });
}

void PortalInput::selectDevices() {
    std::vector<Option> options{{"types", kKeyboard | kPointerDevice}};
    if (version_ >= 2) {
        options.push_back({"persist_mode", kPersistUntilRevoked});
        if (const std::string token = readToken(); !token.empty()) {
            options.push_back({"restore_token", token});
        }
    }
    // The path is copied into the callback, so the message does not depend on session_, which the
    // Closed handler may clear.
    const std::string session = session_;
    bus_.request(
        kRemote, "SelectDevices",
        [session, options](sd_bus_message* m, const std::string& handle) mutable {
            // The handle is known only once the request is being made, so it joins the captured
            // copy of the options here; that is why the lambda is mutable.
            options.insert(options.begin(), Option{"handle_token", handle});
            const int r = sd_bus_message_append(m, "o", session.c_str());
            return r < 0 ? r : appendOptions(m, options);
        },
        [this](Response code, sd_bus_message*, const std::string& error) {
            if (code != Response::Granted) {
                fail(code == Response::Failed ? "no keyboard and pointer: " + error
                                              : "the desktop refused remote input");
                return;
            }
            selectSources();
        });
}

// Calls the ScreenCast interface with the RemoteDesktop session's path, so that the one Start
// after it brings both the input and the streams. It has to come before Start for that reason.
void PortalInput::selectSources() {
    const std::string session = session_;
    bus_.request(
        kScreenCast, "SelectSources",
        [session](sd_bus_message* m, const std::string& handle) {
            const int r = sd_bus_message_append(m, "o", session.c_str());
            return r < 0 ? r
                         : appendOptions(
                               m,
                               {{"handle_token", handle}, {"types", kMonitor}, {"multiple", true}});
        },
        [this](Response code, sd_bus_message*, const std::string& error) {
            if (code != Response::Granted) {
                fail(code == Response::Failed ? "no monitors to aim at: " + error
                                              : "the desktop refused remote input");
                return;
            }
            startSession();
        });
}

void PortalInput::startSession() {
    const std::string session = session_;
    bus_.request(
        kRemote, "Start",
        [session](sd_bus_message* m, const std::string& handle) {
            // Unlike the two Select calls, Start takes the parent window's identifier between the
            // session and the options, hence "os".
            const int r = sd_bus_message_append(m, "os", session.c_str(), "");
            return r < 0 ? r : appendOptions(m, {{"handle_token", handle}});
        },
        [this](Response code, sd_bus_message* results, const std::string& error) {
            if (code != Response::Granted) {
                fail(code == Response::Failed ? "remote input did not start: " + error
                                              : "the desktop refused remote input");
                return;
            }
            std::uint32_t devices = 0;
            streams_.clear();
            // The callback returns true once it has read a value, and false for a key it does not
            // use or a value it cannot read.
            readOptions(results, [&](const std::string& key, sd_bus_message* v) {
                if (key == "devices") {
                    return sd_bus_message_read(v, "u", &devices) >= 0;
                }
                if (key == "restore_token") {
                    const char* token = nullptr;
                    if (sd_bus_message_read(v, "s", &token) < 0) {
                        return false;
                    }
                    // Saved as soon as it is read, before the checks below, so the next start
                    // passes the newest token even if this one ends in fail().
                    writeToken(token);
                    return true;
                }
                // The value is an array of structs, each a node number with a map of properties,
                // so three levels are entered and left in turn.
                if (key != "streams" || sd_bus_message_enter_container(v, 'a', "(ua{sv})") < 0) {
                    return false;
                }
                // Entering gives 0 at the end of the array and a negative number on an error; both
                // end the loop.
                while (sd_bus_message_enter_container(v, 'r', "ua{sv}") > 0) {
                    Stream s;
                    sd_bus_message_read(v, "u", &s.node);
                    readOptions(v, [&](const std::string& k, sd_bus_message* value) {
                        if (k == "position") {
                            return sd_bus_message_read(value, "(ii)", &s.position.x,
                                                       &s.position.y) >= 0;
                        }
                        // A stream that names no size keeps width and height 0, and place() treats
                        // it as one pixel wide and high.
                        if (k == "size") {
                            return sd_bus_message_read(value, "(ii)", &s.width, &s.height) >= 0;
                        }
                        return false;
                    });
                    sd_bus_message_exit_container(v);
                    streams_.push_back(s);
                }
                sd_bus_message_exit_container(v);
                return true;
            });
            // The user may grant one device without the other. With the keyboard alone, devices is
            // 1, the pointer's bit is missing and the session is not used.
            if ((devices & kPointerDevice) == 0 || (devices & kKeyboard) == 0) {
                fail("the desktop did not grant the keyboard and the pointer");
                return;
            }
            if (streams_.empty()) {
                fail("the desktop shared no monitor to aim the pointer at");
                return;
            }
            // state_ and problem_ are set before changed(), because the listener may read both or
            // start sending at once.
            state_ = State::Ready;
            problem_.clear();
            changed();
        });
}

// Ends the chain: callers return right after it, so no further step is requested. It leaves
// session_ alone, and a session already made is closed by the destructor.
void PortalInput::fail(const std::string& why) {
    state_ = State::Failed;
    problem_ = why;
    changed();
}

void PortalInput::changed() {
    if (changed_) {
        changed_();
    }
}

// Clamps the point into each monitor and compares squared distances; a monitor holding it gives 0.
// Take 1920x1080 at (0,0) and 1280x1024 at (1920,0): for (2000,1050) the first is 81 pixels off
// (6561), the second 27 (729), so the second wins with (2000,1023), or (80,1023) when relative to
// the stream. On a tie the earlier stream stays.
std::optional<std::pair<Stream, Point>> PortalInput::place(Point p) const {
    // The monitor holding the point, else the nearest, with the point moved onto its edge.
    const Stream* best = nullptr;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (const Stream& s : streams_) {
        // The last pixel is inside: a width of 1920 at 0 gives 0 to 1919. The max keeps the upper
        // bound from falling below the lower one for an empty size, which std::clamp does not
        // allow.
        const int x = std::clamp(p.x, s.position.x, s.position.x + std::max(s.width, 1) - 1);
        const int y = std::clamp(p.y, s.position.y, s.position.y + std::max(s.height, 1) - 1);
        // Wide enough for the squares: an offset of 50000 pixels squares to 2.5 billion, past a
        // 32-bit int.
        const long long dx = x - p.x;
        const long long dy = y - p.y;
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            best = &s;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    Point q{std::clamp(p.x, best->position.x, best->position.x + std::max(best->width, 1) - 1),
            std::clamp(p.y, best->position.y, best->position.y + std::max(best->height, 1) - 1)};
    if (options_.streamRelative) {
        q = {q.x - best->position.x, q.y - best->position.y};
    }
    return std::make_pair(*best, q);
}

void PortalInput::notify(const char* method, const std::function<int(sd_bus_message*)>& args) {
    if (state_ != State::Ready) {
        return;
    }
    // One at a time: xdg-desktop-portal hands each call on to the desktop's backend without
    // waiting for the one before, and KWin then typed "abab" as "aabb".
    const std::string session = session_;
    std::string error;
    bus_.callAndWait(
        kPortalPath, kRemote, method,
        [&](sd_bus_message* m) {
            // The portal's Notify methods share this beginning, the session and then a map of
            // options, here empty. The callers' args therefore append only what follows it.
            int r = sd_bus_message_append(m, "o", session.c_str());
            if (r >= 0) {
                r = appendOptions(m, {});
            }
            return r < 0 ? r : args(m);
        },
        &error);
}

void PortalInput::moveTo(Point p) {
    // Remembered before the point is placed, so position() gives the point asked for even when it
    // was moved onto a monitor's edge or not sent at all.
    position_ = p;
    const auto target = place(p);
    if (!target) {
        return;
    }
    // Inside the pixel asked for, a quarter in: a window's coordinates floor to it, and KWin,
    // which rounds the position to whole pixels, does not take the next one (at the pixel's
    // centre it did: 1000.5 became 1001).
    const double x = target->second.x + 0.25;
    const double y = target->second.y + 0.25;
    const std::uint32_t node = target->first.node;
    notify("NotifyPointerMotionAbsolute",
           [&](sd_bus_message* m) { return sd_bus_message_append(m, "udd", node, x, y); });
}

void PortalInput::press(Button b) {
    // A button other than Left goes out as the right one. In the message 1 means pressed and 0
    // released, so each press() needs its release().
    const std::int32_t button = b == Button::Left ? kButtonLeft : kButtonRight;
    notify("NotifyPointerButton", [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "iu", button, std::uint32_t{1});
    });
}

void PortalInput::release(Button b) {
    const std::int32_t button = b == Button::Left ? kButtonLeft : kButtonRight;
    notify("NotifyPointerButton", [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "iu", button, std::uint32_t{0});
    });
}

void PortalInput::keysym(std::uint32_t sym, bool down) {
    notify("NotifyKeyboardKeysym", [&](sd_bus_message* m) {
        // The portal declares the keysym as a signed integer, hence the cast.
        return sd_bus_message_append(m, "iu", static_cast<std::int32_t>(sym),
                                     std::uint32_t{down ? 1u : 0u});
    });
}

// Names a key by its place, whatever the layout types there; this is how the left and right
// modifiers are told apart.
void PortalInput::keycode(std::int32_t code, bool down) {
    notify("NotifyKeyboardKeycode", [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "iu", code, std::uint32_t{down ? 1u : 0u});
    });
}

// The modifiers go down first and come up last, in reverse: with ctrl and shift that is Control
// down, Shift down, the key down and up, Shift up, Control up.
void PortalInput::sendStroke(std::uint32_t sym, bool ctrl, bool shift, bool alt) {
    std::vector<std::uint32_t> mods;
    if (ctrl) {
        mods.push_back(kControlSym);
    }
    if (shift) {
        mods.push_back(kShiftSym);
    }
    if (alt) {
        mods.push_back(kAltSym);
    }
    for (const std::uint32_t m : mods) {
        keysym(m, true);
    }
    keysym(sym, true);
    keysym(sym, false);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) {
        keysym(*it, false);
    }
}

// Returns false before a key is pressed, so the caller can still count the text as unsent. True
// means the shortcut was sent, not that a program read the text.
bool PortalInput::paste(const std::string& text) {
    if (clipboard_ == nullptr || state_ != State::Ready || !clipboard_->put(text)) {
        return false;
    }
    // Ctrl+V: the V by what it types where the keymap has it (Dvorak moves it), else by its
    // place, which is where programs look for it under a layout without Latin letters.
    keysym(kControlSym, true);
    // With no check set the V is taken as typeable, as send() does for characters.
    if (!typeable_ || typeable_(kVSym)) {
        keysym(kVSym, true);
        keysym(kVSym, false);
    } else {
        keycode(kKeyV, true);
        keycode(kKeyV, false);
    }
    keysym(kControlSym, false);
    // The window reads the clipboard when the paste reaches it; the user's own content goes
    // back only after that, or after a few seconds of nobody reading.
    clipboard_->waitUntilRead();
    clipboard_->restore();
    return true;
}

// Typeable strokes go out at once, the others gather in run, which is pasted before the next key.
// If the keymap lacks only é, "aééb" types a, pastes "éé" in one go and types b.
void PortalInput::send(const std::vector<KeyStroke>& strokes) {
    unsent_.clear();
    // A run of characters the keymap lacks goes through the clipboard in one paste, in its
    // place between the keys before and after it.
    std::string run;
    std::vector<KeyStroke> runStrokes;
    // run and runStrokes hold the same characters in two forms and are cleared together, so a
    // failed paste can hand back the original strokes. An empty run costs nothing, so it may be
    // called before every key.
    const auto pasteRun = [&] {
        if (!run.empty() && !paste(run)) {
            unsent_.insert(unsent_.end(), runStrokes.begin(), runStrokes.end());
        }
        run.clear();
        runStrokes.clear();
    };
    for (const KeyStroke& stroke : strokes) {
        std::uint32_t sym = 0;
        bool ctrl = stroke.ctrl;
        if (const auto* named = std::get_if<NamedKey>(&stroke.key)) {
            sym = wayland::keysymOfNamedKey(*named);
            ctrl = ctrl || *named == NamedKey::Break;  // Ctrl+Pause
        } else {
            const char32_t c = std::get<char32_t>(stroke.key);
            sym = wayland::keysymOfChar(c);
            // Only characters are checked against the keymap; named keys go straight to
            // sendStroke().
            if (sym != 0 && typeable_ && !typeable_(sym)) {
                // Shift alone does not make a shortcut: such a character still joins the run, and
                // the paste leaves its Shift out.
                if (stroke.ctrl || stroke.alt) {
                    // A shortcut on a key the keyboard does not have: no paste types it.
                    pasteRun();
                    // The run before it is settled first, so unsent_ keeps the order of the
                    // strokes even when that paste fails.
                    unsent_.push_back(stroke);
                } else {
                    appendUtf8(run, c);
                    runStrokes.push_back(stroke);
                }
                continue;
            }
        }
        if (sym == 0) {
            continue;
        }
        pasteRun();
        sendStroke(sym, ctrl, stroke.shift, stroke.alt);
    }
    // A run at the end has no key after it to set off its paste.
    pasteRun();
}

// Belongs before send(), since a Ctrl still down would turn typed letters into shortcuts. Like
// other input it is dropped unless the session is Ready.
void PortalInput::releaseHeldModifiers() {
    const PressModifiers held = held_ ? held_() : PressModifiers{};
    // The user may hold either key of each: both are let go (the one not held is no change to
    // the desktop).
    if (held.ctrl) {
        keycode(kKeyLeftCtrl, false);
        keycode(kKeyRightCtrl, false);
    }
    if (held.shift) {
        keycode(kKeyLeftShift, false);
        keycode(kKeyRightShift, false);
    }
}

}  // namespace tapvane::platform::portal
