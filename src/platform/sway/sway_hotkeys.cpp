/*
 * Keeps a set of compositor bindings in step with the chords asked for and turns the binding
 * events into the set of held keys. Chords pass through apply, which sends the difference between
 * what is wanted and bound_ over the command connection, then renews the state file and the
 * prepared end message from bound_. Events come in on a second connection and pass through
 * readEvents and keyEvent into held_, and refresh hands that to readings_. open must succeed
 * before anything else is called, and once removeAllBindings has run, apply wants nothing.
 */
#include "platform/sway/sway_hotkeys.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/key_table.h"
#include "platform/sway/json.h"
#include "platform/sway/sway_keys.h"

namespace tapvane::platform::sway {

namespace {

// A state file's name is this prefix and the process id, such as tapvane-sway-4711; removeStale
// reads the id back out of the name.
constexpr std::string_view kStatePrefix = "tapvane-sway-";
// Starts the first line of a state file, before the socket's path. Each further line holds the
// bindsym arguments of one binding.
constexpr std::string_view kSocketLine = "socket ";

// The four Ctrl/Shift combinations a key's release bindings are made under.
constexpr PressModifiers kAllModifiers[] = {
    {false, false}, {true, false}, {false, true}, {true, true}};

// The modifier field of a press binding's command. It is "-" and not empty without modifiers;
// keyEvent looks only for the letters c and s, so "-" reads as neither.
std::string modsText(PressModifiers m) {
    return m.ctrl && m.shift ? "cs" : m.ctrl ? "c" : m.shift ? "s" : "-";
}

// Signal 0 delivers nothing and only checks that the process exists. EPERM means it exists but
// belongs to another user, so it counts as alive.
bool processAlive(long pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// "/run/x/sock" gives "/run/x", "/sock" gives "/", and a bare "sock" gives ".".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// An early return destroys the half-built object. Its destructor reaches apply with nothing bound
// and nothing wanted, which returns before it touches commands_, so that pointer may still be
// null.
std::unique_ptr<SwayHotkeys> SwayHotkeys::open(const Options& options, std::string* error) {
    std::unique_ptr<SwayHotkeys> self(new SwayHotkeys());
    self->socketPath_ =
        options.socketPath.empty() ? socketPathFromEnvironment() : options.socketPath;
    if (self->socketPath_.empty()) {
        if (error) {
            *error = "SWAYSOCK is not set: not a sway session";
        }
        return nullptr;
    }
    // Commands and events have a connection each: only events_ subscribes, so replies to commands
    // do not have to be picked out from among events.
    self->commands_ = IpcConnection::connect(self->socketPath_, error);
    // Without the first connection the second is not tried, so the one check below covers both and
    // `error` keeps the reason of the first failure.
    self->events_ = self->commands_ ? IpcConnection::connect(self->socketPath_, error) : nullptr;
    if (!self->events_) {
        return nullptr;
    }
    const std::optional<std::string> subscribed =
        self->events_->request(ipc::kSubscribe, R"(["binding"])");
    const std::optional<json::Value> reply = subscribed ? json::parse(*subscribed) : std::nullopt;
    if (!reply || !reply->isTrue("success")) {
        if (error) {
            *error = "the compositor refused the subscription to binding events";
        }
        return nullptr;
    }

    self->endSilentKeys_ = options.endSilentKeys;
    // The process id in the mark lets keyEvent tell this process's bindings from those of another
    // running instance.
    self->mark_ = "tapvane:" + std::to_string(::getpid());
    std::string folder = options.stateFolder;
    if (folder.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        folder = runtime && *runtime ? runtime : folderOf(self->socketPath_);
    }
    self->stateFolder_ = folder;
    self->statePath_ = folder + "/" + std::string(kStatePrefix) + std::to_string(::getpid());
    self->address_.sun_family = AF_UNIX;
    // The size is already checked: connect refuses a path that does not fit sun_path with its
    // terminating null, and both connections were made with this one.
    std::memcpy(self->address_.sun_path, self->socketPath_.c_str(), self->socketPath_.size() + 1);

    // The keyboards' auto-repeat: the slowest delay and rate of any keyboard, sway's own
    // defaults when none is listed (a virtual keyboard is listed only while it exists).
    if (const std::optional<std::string> inputs = self->commands_->request(ipc::kGetInputs, "")) {
        if (const std::optional<json::Value> list = json::parse(*inputs)) {
            for (const json::Value& input : list->array) {
                const json::Value* delay = input.get("repeat_delay");
                const json::Value* rate = input.get("repeat_rate");
                if (input.stringAt("type") != "keyboard" || !delay || !rate) {
                    continue;
                }
                // One keyboard with its repeat turned off is enough to clear repeats_, and
                // keyEvent then records no presses in held_.
                if (delay->number <= 0 || rate->number <= 0) {
                    self->repeats_ = false;
                    continue;
                }
                // The members start at 600 ms and 40 ms, so a listed keyboard can only raise them.
                // The rate is in repeats per second: 25 gives 1000 / 25 = 40 ms, 10 gives 100 ms.
                self->repeatDelay_ =
                    std::max(self->repeatDelay_,
                             std::chrono::milliseconds(static_cast<long>(delay->number)));
                self->repeatInterval_ =
                    std::max(self->repeatInterval_,
                             std::chrono::milliseconds(static_cast<long>(1000 / rate->number)));
            }
        }
    }

    // Needs the command connection, the socket path and the state folder, so it comes after they
    // are set.
    self->removeStale();
    self->prepareEndMessage();
    return self;
}

SwayHotkeys::~SwayHotkeys() {
    removeAllBindings();
}

int SwayHotkeys::fd() const {
    return events_->fd();
}

// True means that a reply came, not that each command worked: a refusal shows only as false in
// `ok` and as text in lastError_. Results are matched to commands by position, and `ok` is
// appended to, so callers pass an empty vector. An empty list sends nothing and succeeds.
bool SwayHotkeys::run(const std::vector<std::string>& commands, std::vector<bool>* ok) {
    if (commands.empty()) {
        return true;
    }
    std::string payload;
    for (const std::string& c : commands) {
        payload += (payload.empty() ? "" : "; ") + c;
    }
    const std::optional<std::string> reply = commands_->request(ipc::kRunCommand, payload);
    const std::optional<json::Value> results = reply ? json::parse(*reply) : std::nullopt;
    if (!results) {
        lastError_ = "the compositor did not answer";
        return false;
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // A reply with fewer results than commands leaves the rest marked as not done, with no
        // error text to record.
        const bool done = i < results->array.size() && results->array[i].isTrue("success");
        if (ok) {
            ok->push_back(done);
        }
        if (!done && i < results->array.size()) {
            lastError_ = commands[i] + ": " + results->array[i].stringAt("error");
        }
    }
    return true;
}

// Takes over from processes that ended without unbinding: for each state file of this compositor
// whose process is gone, it unbinds what the file lists and then deletes it.
void SwayHotkeys::removeStale() {
    DIR* dir = ::opendir(stateFolder_.c_str());
    if (!dir) {
        return;
    }
    // The names are collected first, so that no file is unlinked while the folder is still being
    // read.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        if (std::string_view(e->d_name).starts_with(kStatePrefix)) {
            names.emplace_back(e->d_name);
        }
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string_view digits = std::string_view(name).substr(kStatePrefix.size());
        long pid = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        // The whole rest of the name must be a number, which leaves out writeState's temporary
        // "4711.new". Zero and negative ids are refused because kill would take them for process
        // groups.
        if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) {
            continue;
        }
        const std::string path = stateFolder_ + "/" + name;
        std::ifstream in(path);
        std::string line;
        if (!std::getline(in, line) || !line.starts_with(kSocketLine)) {
            continue;
        }
        const std::string socket = line.substr(kSocketLine.size());
        if (socket != socketPath_) {
            // Another session's: kept while that compositor runs.
            struct stat st {};
            if (::stat(socket.c_str(), &st) != 0) {
                ::unlink(path.c_str());
            }
            continue;
        }
        // This process's own pid in a file it has not written yet: an earlier process's.
        if (pid != ::getpid() && processAlive(pid)) {
            continue;
        }
        // The lines hold bindsym arguments as writeState wrote them, and unbindsym takes the same:
        // "--release Ctrl+F3" becomes "unbindsym --release Ctrl+F3".
        std::vector<std::string> unbind;
        while (std::getline(in, line)) {
            if (!line.empty()) {
                unbind.push_back("unbindsym " + line);
            }
        }
        // A binding already gone (the compositor reloaded its configuration) is refused; that
        // is no reason to keep the file.
        const std::string keepError = lastError_;
        // Without a reply the file stays, so a later start can try again. A file that lists no
        // bindings sends nothing and is deleted.
        if (run(unbind)) {
            ::unlink(path.c_str());
        }
        // Refusals of an earlier process's bindings are not to show up as this object's last
        // error.
        lastError_ = keepError;
    }
}

// Replaces the whole list. apply sends only the differences, so chords in both the old and the new
// list keep their bindings untouched.
void SwayHotkeys::listenFor(const std::vector<Chord>& chords) {
    chords_ = chords;
    apply();
}

void SwayHotkeys::setMainWindowShown(bool shown) {
    if (mainShown_ != shown) {
        mainShown_ = shown;
        apply();
    }
}

void SwayHotkeys::keyFromWindow(int vk, PressModifiers mods, bool down) {
    if (!down) {
        held_.erase(vk);
        return;
    }
    if (held_.count(vk)) {
        return;  // the window's auto-repeat
    }
    // The window reports its releases itself: never taken for silent.
    held_[vk] = Held{mods, Clock::time_point::max(), false};
    // Recorded in held_ first, so a refresh that the wake-up leads to already finds the key down.
    readings_.pressed(vk, mods);
    if (wake_) {
        wake_();
    }
}

// With ended_ set, apply wants nothing and unbinds what is left in bound_; a later listenFor finds
// the same. A second call, such as the destructor's, has nothing to send.
void SwayHotkeys::removeAllBindings() {
    ended_ = true;
    apply();
}

// Builds the wanted bindings, compares them with bound_, and sends the unbinds and binds in one
// message. For Ctrl+F3 (key 114) in process 4711 it wants "Ctrl+F3" running "nop
// tapvane:4711:114:c:down" and four release bindings, "--release F3" to "--release Ctrl+Shift+F3",
// each running "nop tapvane:4711:114:up".
void SwayHotkeys::apply() {
    std::map<std::string, std::string> wanted;
    std::set<int> keys;
    if (!ended_) {
        for (const Chord& c : chords_) {
            if (c.vk == vk::kEsc || (!mainShown_ && (c.vk == vk::kF11 || c.vk == vk::kF12))) {
                continue;
            }
            const std::string combo = keyCombo(c);
            // A key without a name in xkbKeyName cannot be bound, so its chord is passed over and
            // gets no release bindings either.
            if (combo.empty()) {
                continue;
            }
            wanted[combo] = "nop " + mark_ + ":" + std::to_string(c.vk) + ":" +
                            modsText({c.ctrl, c.shift}) + ":down";
            // A set, so several chords on one key share its four release bindings.
            keys.insert(c.vk);
        }
        for (const int vk : keys) {
            for (const PressModifiers m : kAllModifiers) {
                wanted["--release " + keyCombo({vk, m.ctrl, m.shift})] =
                    "nop " + mark_ + ":" + std::to_string(vk) + ":up";
            }
        }
    }
    std::vector<std::string> unbinds;
    std::vector<std::string> binds;
    std::vector<std::string> bindArgs;
    for (auto it = bound_.begin(); it != bound_.end();) {
        if (!wanted.count(it->first)) {
            unbinds.push_back("unbindsym " + it->first);
            it = bound_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [args, command] : wanted) {
        const auto it = bound_.find(args);
        // Covers bindings not yet made, those refused earlier, which never entered bound_, and
        // those whose command has changed.
        if (it == bound_.end() || it->second != command) {
            binds.push_back("bindsym " + args + " " + command);
            bindArgs.push_back(args);
        }
    }
    // A key whose bindings went can no longer report its release (the window's keys report
    // their own).
    for (auto it = held_.begin(); it != held_.end();) {
        // keyFromWindow stores the latest possible time, which marks a key as the window's own.
        // This clean-up runs before the early return, so it happens even when there is nothing to
        // send.
        const bool fromWindow = it->second.lastSeen == Clock::time_point::max();
        it = fromWindow || keys.count(it->first) ? std::next(it) : held_.erase(it);
    }
    if (unbinds.empty() && binds.empty()) {
        return;
    }
    std::vector<std::string> all = unbinds;
    all.insert(all.end(), binds.begin(), binds.end());
    std::vector<bool> ok;
    if (run(all, &ok)) {
        for (std::size_t i = 0; i < binds.size(); ++i) {
            // `ok` follows the order of `all`, unbinds first: after two unbinds the first bind's
            // result is ok[2]. Only accepted binds enter bound_, so the next apply tries a refused
            // one again.
            if (ok[unbinds.size() + i]) {
                bound_[bindArgs[i]] = wanted[bindArgs[i]];
            }
        }
    }
    // The file and the end message are both derived from bound_ and have to follow each change of
    // it.
    writeState();
    prepareEndMessage();
}

void SwayHotkeys::writeState() {
    if (bound_.empty()) {
        ::unlink(statePath_.c_str());
        return;
    }
    std::string text = std::string(kSocketLine) + socketPath_ + "\n";
    for (const auto& entry : bound_) {
        text += entry.first + "\n";
    }
    // Written beside the real file and renamed over it, so a reader finds either the old list or
    // the new one, not half of one. If writing fails, the old file stays.
    const std::string temp = statePath_ + ".new";
    {
        // The inner block closes the stream before the rename.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            ::unlink(temp.c_str());
            return;
        }
    }
    if (std::rename(temp.c_str(), statePath_.c_str()) != 0) {
        ::unlink(temp.c_str());
    }
}

// Builds the message in the buffer not in use and only then switches the index, so a signal
// handler that interrupts the work still finds the previous message whole. With index 0 in use, 1
// - 0 = 1 is filled.
void SwayHotkeys::prepareEndMessage() {
    std::string payload;
    for (const auto& entry : bound_) {
        payload += (payload.empty() ? "unbindsym " : "; unbindsym ") + entry.first;
    }
    const int next = 1 - endIndex_.load();
    // With nothing bound the buffer stays empty, without even a header, which tells the handler
    // that there is nothing to send.
    endMessage_[next] = payload.empty() ? std::string() : frame(ipc::kRunCommand, payload);
    endIndex_.store(next);
}

void SwayHotkeys::removeAllBindingsOnSignal() noexcept {
    const std::string& message = endMessage_[endIndex_.load()];
    if (message.empty()) {
        return;
    }
    // A connection of its own, since the signal may have interrupted a request on commands_. It is
    // a blocking socket, so send waits for room and needs no poll.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    bool answered = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof(address_)) == 0) {
        const char* p = message.data();
        std::size_t left = message.size();
        while (left > 0) {
            const ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        // The compositor drops a client that hung up before it read the request: wait for the
        // first bytes of the reply.
        if (left == 0) {
            pollfd pfd{fd, POLLIN, 0};
            char byte = 0;
            answered = ::poll(&pfd, 1, 5000) > 0 && ::recv(fd, &byte, 1, 0) == 1;
        }
    }
    ::close(fd);
    // Without an answer the state file stays, so that a later start can remove the bindings.
    if (answered) {
        ::unlink(statePath_.c_str());
    }
}

std::vector<std::string> SwayHotkeys::bindings() const {
    std::vector<std::string> out;
    for (const auto& entry : bound_) {
        out.push_back(entry.first);
    }
    return out;
}

bool SwayHotkeys::processEvents() {
    bool pressed = false;
    const bool open = readEvents(pressed);
    // Called after the whole batch is read, so one wake-up covers several presses and held_ is
    // already up to date.
    if (pressed && wake_) {
        wake_();
    }
    return open;
}

bool SwayHotkeys::readEvents(bool& pressed) {
    std::vector<Message> messages;
    const bool open = events_->readAvailable(messages);
    for (const Message& m : messages) {
        if (m.type != ipc::kEventBinding) {
            continue;
        }
        const std::optional<json::Value> event = json::parse(m.payload);
        const json::Value* binding = event ? event->get("binding") : nullptr;
        if (binding) {
            // keyEvent stands on the left so that it runs for each binding event; after `pressed
            // ||` a first press would make the loop skip the releases behind it.
            pressed = keyEvent(binding->stringAt("command")) || pressed;
        }
    }
    return open;
}

// Takes apart the commands that apply builds: after the mark comes "114:c:down" for a press with
// Ctrl, or "114:up" for a release. Text of another shape is ignored.
bool SwayHotkeys::keyEvent(const std::string& command) {
    const std::string prefix = "nop " + mark_ + ":";
    if (!command.starts_with(prefix)) {
        return false;  // someone else's binding
    }
    std::string_view rest = std::string_view(command).substr(prefix.size());
    int vk = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), vk);
    // The test against the end comes before *end is read, since the number may be the last thing
    // in the text.
    if (ec != std::errc() || end == rest.data() + rest.size() || *end != ':') {
        return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()) + 1);
    const Clock::time_point now = Clock::now();
    if (rest == "up") {
        // A release names no modifiers: whichever of the four release bindings ran, the key is up.
        held_.erase(vk);
        return false;
    }
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos || rest.substr(colon + 1) != "down") {
        return false;
    }
    const std::string_view mods = rest.substr(0, colon);
    const PressModifiers m{mods.find('c') != std::string_view::npos,
                           mods.find('s') != std::string_view::npos};
    const auto held = held_.find(vk);
    if (held != held_.end()) {
        // The compositor's repeat of a key held down: no new press.
        held->second.lastSeen = now;
        held->second.repeating = true;
        return false;
    }
    // Without auto-repeat, silence would say nothing about whether the key is still held, so the
    // press goes to readings_ alone.
    if (repeats_) {
        held_[vk] = Held{m, now, false};
    }
    return readings_.pressed(vk, m);
}

void SwayHotkeys::expireSilentKeys() {
    // A key that neither repeats nor came up in time had its release dropped by the compositor
    // (another key went down meanwhile): it is up. The bounds are generous, so a repeat late on
    // a busy machine is not taken for a release.
    if (!endSilentKeys_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    // Until the first repeat the keyboard's delay counts: with the starting values 600 + 500 =
    // 1100 ms.
    const auto first = repeatDelay_ + std::chrono::milliseconds(500);
    // Between repeats five intervals are allowed, but at least 300 ms: 40 ms gives 200 and so 300,
    // 100 ms gives 500.
    const auto next =
        std::max<std::chrono::milliseconds>(repeatInterval_ * 5, std::chrono::milliseconds(300));
    for (auto it = held_.begin(); it != held_.end();) {
        const auto bound = it->second.repeating ? next : first;
        const bool silent =
            it->second.lastSeen != Clock::time_point::max() && now - it->second.lastSeen > bound;
        it = silent ? held_.erase(it) : std::next(it);
    }
}

void SwayHotkeys::refresh() {
    // Events that came in since the front end last looked are part of this reading; the poll
    // that reads is awake already.
    bool pressed = false;
    // Comes before the expiry, so that a repeat still waiting in the socket renews its key first.
    // A closed connection is not reported here; processEvents finds it closed again.
    readEvents(pressed);
    expireSilentKeys();
    std::map<int, PressModifiers> held;
    for (const auto& [vk, h] : held_) {
        held.emplace(vk, h.mods);
    }
    readings_.read(held);
}

}  // namespace tapvane::platform::sway
