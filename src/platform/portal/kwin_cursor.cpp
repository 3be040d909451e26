/*
 * Asks KWin for the pointer's position by having it run small generated scripts that call back
 * over D-Bus. open() connects, checks the scripting interface and registers the object whose
 * handler, onCall, takes those calls. read() writes a script file, loads and runs it, then
 * dispatches in waitFor() until the handler has stored the answer; follow() leaves a polling
 * script running, whose reports update the same latest position and set a pending flag.
 * processEvents() dispatches outside those waits and turns the flag into one callback. The
 * destructor unloads the scripts and removes their files.
 */
#include "platform/portal/kwin_cursor.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tapvane::platform::portal {

namespace {

constexpr const char* kKWin = "org.kde.KWin";
constexpr const char* kScripting = "org.kde.kwin.Scripting";
constexpr const char* kObject = "/org/tapvanix/Cursor";
constexpr const char* kInterface = "org.tapvanix.Cursor";
// Bounds each call sent through scripting(), in microseconds. A reading makes several calls and
// then waits up to kPatience, so its total can be longer than either.
constexpr std::uint64_t kCallUsec = 1000000;
constexpr auto kPatience = std::chrono::seconds(1);
// The script that follows the pointer, one per running program.
constexpr const char* kFollowPlugin = "tapvanix-pointer";

// Reads one number of any of the types a script's callDBus may give it.
bool readNumber(sd_bus_message* m, double* out) {
    char type = 0;
    // A peek gives 0 at the end of the message, so a missing argument is refused like an
    // unreadable one.
    if (sd_bus_message_peek_type(m, &type, nullptr) <= 0) {
        return false;
    }
    switch (type) {
        case 'i': {
            std::int32_t v = 0;
            if (sd_bus_message_read(m, "i", &v) < 0)
                return false;
            *out = v;
            return true;
        }
        case 'u': {
            std::uint32_t v = 0;
            if (sd_bus_message_read(m, "u", &v) < 0)
                return false;
            *out = v;
            return true;
        }
        // A double holds whole numbers exactly up to 2^53, far beyond a desktop coordinate: only
        // something like 9007199254740993 is rounded, to 9007199254740992.
        case 'x': {
            std::int64_t v = 0;
            if (sd_bus_message_read(m, "x", &v) < 0)
                return false;
            *out = static_cast<double>(v);
            return true;
        }
        case 'd': {
            double v = 0;
            if (sd_bus_message_read(m, "d", &v) < 0)
                return false;
            *out = v;
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

std::unique_ptr<KWinCursor> KWinCursor::open() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // KWin opens the script file from its own process, so the folder has to be an absolute path; a
    // relative one would depend on each process's working directory.
    if (runtime == nullptr || runtime[0] != '/') {
        return nullptr;
    }
    std::unique_ptr<KWinCursor> self(new KWinCursor);
    const char* unique = nullptr;
    if (sd_bus_open_user(&self->bus_) < 0 || sd_bus_get_unique_name(self->bus_, &unique) < 0) {
        return nullptr;
    }
    self->unique_ = unique;
    // The process id keeps two running programs from sharing a script name or file: process 4242
    // gets tapvanix-cursor-4242.
    self->plugin_ = "tapvanix-cursor-" + std::to_string(getpid());
    self->file_ = std::string(runtime) + "/" + self->plugin_ + ".js";
    // The scripting interface answers (whether a script of that name is loaded) or is not there.
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call_method(self->bus_, kKWin, "/Scripting", kScripting, "isScriptLoaded",
                                     &error, &reply, "s", self->plugin_.c_str());
    // Only the success of the call counts, so the reply is dropped without reading whether the
    // script was loaded.
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    // The handler gets this raw pointer as its userdata, so the object has to stay at its address;
    // handing out the unique_ptr keeps it there.
    if (r < 0 || sd_bus_add_object(self->bus_, &self->object_, kObject, &KWinCursor::onCall,
                                   self.get()) < 0) {
        return nullptr;
    }
    return self;
}

KWinCursor::~KWinCursor() {
    if (bus_ != nullptr) {
        // Unloading needs the connection, so it comes before the close below.
        scripting("unloadScript", "s", plugin_, {}, nullptr);
        if (following_) {
            scripting("unloadScript", "s", kFollowPlugin, {}, nullptr);
        }
    }
    // followFile_ is empty until follow() is first tried, and its file is removed even if that try
    // failed. The result of unlink is ignored, since a file may not have been written.
    for (const std::string& file : {file_, followFile_}) {
        if (!file.empty()) {
            unlink(file.c_str());
        }
    }
    sd_bus_slot_unref(object_);
    sd_bus_flush_close_unref(bus_);
}

// Takes both calls the scripts make. Returning 1 marks the message as handled; 0 leaves it to
// sd-bus.
int KWinCursor::onCall(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<KWinCursor*>(userdata);
    if (sd_bus_message_is_method_call(m, kInterface, "Moved")) {
        double x = 0;
        double y = 0;
        if (readNumber(m, &x) && readNumber(m, &y)) {
            // A plain cast rounds towards zero, which would merge the pixels on both sides of the
            // origin: with floor, -0.5 becomes -1 and 12.7 becomes 12.
            self->latest_ = Point{static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))};
            self->movedPending_ = true;
        }
        sd_bus_reply_method_return(m, "");
        return 1;
    }
    if (!sd_bus_message_is_method_call(m, kInterface, "Position")) {
        return 0;
    }
    const char* token = nullptr;
    double x = 0;
    double y = 0;
    // The token has to match the reading in progress, so the late answer of one that timed out,
    // say reading-3 while reading-4 is awaited, is dropped. Its caller still gets the empty reply.
    if (sd_bus_message_read(m, "s", &token) >= 0 && token != nullptr && self->awaited_ == token &&
        readNumber(m, &x) && readNumber(m, &y)) {
        self->answer_ = Point{static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))};
    }
    sd_bus_reply_method_return(m, "");
    return 1;
}

// Makes one blocking call on the scripting object. The length of types decides the arguments: "ss"
// sends a and b, "s" sends a alone. With id given, the reply has to begin with an int32, or the
// call counts as failed.
bool KWinCursor::scripting(const char* method, const char* types, const std::string& a,
                           const std::string& b, std::int32_t* id) {
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &call, kKWin, "/Scripting", kScripting, method);
    if (r >= 0) {
        r = std::strlen(types) == 2 ? sd_bus_message_append(call, types, a.c_str(), b.c_str())
                                    : sd_bus_message_append(call, types, a.c_str());
    }
    if (r >= 0) {
        r = sd_bus_call(bus_, call, kCallUsec, &error, &reply);
    }
    if (r >= 0 && id != nullptr) {
        r = sd_bus_message_read(reply, "i", id);
    }
    sd_bus_message_unref(call);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return r >= 0;
}

bool KWinCursor::run(std::int32_t id) {
    // Plasma 6 names a loaded script /Scripting/ScriptN, Plasma 5 /N.
    for (const std::string& path :
         {"/Scripting/Script" + std::to_string(id), "/" + std::to_string(id)}) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(bus_, kKWin, path.c_str(), "org.kde.kwin.Script", "run",
                                         &error, nullptr, "");
        sd_bus_error_free(&error);
        // The first path that answers ends the search: id 3 is tried as /Scripting/Script3, then
        // as /3.
        if (r >= 0) {
            return true;
        }
    }
    return false;
}

std::optional<Point> KWinCursor::read() {
    // The token is set and the old answer cleared before the script is loaded, because KWin's call
    // can arrive while run() still waits for its own reply. sd_bus_call only queues it then, and
    // waitFor() dispatches it.
    awaited_ = "reading-" + std::to_string(++readings_);
    answer_.reset();
    const std::string script = "callDBus(\"" + unique_ + "\", \"" + kObject + "\", \"" +
                               kInterface + "\", \"Position\", \"" + awaited_ +
                               "\", workspace.cursorPos.x, workspace.cursorPos.y);\n";
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::nullopt;
    }
    const bool written =
        write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
    close(fd);
    std::int32_t id = -1;
    // A script of that name left loaded (a reading that timed out) goes first.
    scripting("unloadScript", "s", plugin_, {}, nullptr);
    // A short write leaves a cut-off script, so it is not loaded. A negative id means there is
    // nothing to run.
    if (!written || !scripting("loadScript", "ss", file_, plugin_, &id) || id < 0 || !run(id)) {
        scripting("unloadScript", "s", plugin_, {}, nullptr);
        return std::nullopt;
    }
    waitFor([this] { return answer_.has_value(); });
    scripting("unloadScript", "s", plugin_, {}, nullptr);
    // After a timeout latest_ keeps the former position, although the caller gets nullopt.
    if (answer_) {
        latest_ = answer_;
    }
    return answer_;
}

bool KWinCursor::follow() {
    if (following_) {
        return true;
    }
    // KWin keeps a declarative script's text by its file's name for as long as it runs, so the
    // name carries this connection's unique name, which the bus never gives again.
    std::string name = unique_.substr(1);
    // The unique name ":1.42" becomes "1_42" here, which makes the file tapvanix-pointer-1_42.qml
    // in the folder of file_.
    for (char& c : name) {
        c = c == '.' ? '_' : c;
    }
    followFile_ = file_.substr(0, file_.rfind('/') + 1) + "tapvanix-pointer-" + name + ".qml";
    // The starting value of last lies far outside a real desktop, so the first tick counts as a
    // move and reports at once. After that, a tick comes every 100 ms but calls only when the
    // position differs from the one told last.
    const std::string script =
        "import QtQuick 2.0\n"
        "import org.kde.kwin 2.0\n"
        "Item {\n"
        "    property point last: Qt.point(-1000000, -1000000)\n"
        "    DBusCall {\n"
        "        id: tell\n"
        "        service: \"" +
        unique_ +
        "\"\n"
        "        path: \"" +
        kObject +
        "\"\n"
        "        dbusInterface: \"" +
        kInterface +
        "\"\n"
        "        method: \"Moved\"\n"
        "    }\n"
        "    Timer {\n"
        "        interval: 100; running: true; repeat: true; triggeredOnStart: true\n"
        "        onTriggered: {\n"
        "            var p = workspace.cursorPos;\n"
        "            if (p.x !== last.x || p.y !== last.y) {\n"
        "                last = p;\n"
        "                tell.arguments = [p.x, p.y];\n"
        "                tell.call();\n"
        "            }\n"
        "        }\n"
        "    }\n"
        "}\n";
    const int fd = ::open(followFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written =
        write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
    close(fd);
    // A program that ended without unloading its script left it running: it goes first.
    scripting("unloadScript", "s", kFollowPlugin, {}, nullptr);
    std::int32_t id = -1;
    if (!written || !scripting("loadDeclarativeScript", "ss", followFile_, kFollowPlugin, &id) ||
        id < 0 || !run(id)) {
        scripting("unloadScript", "s", kFollowPlugin, {}, nullptr);
        return false;
    }
    // The first report comes at once: without it the script did not take (another KWin's QML).
    if (!waitFor([this] { return movedPending_; })) {
        scripting("unloadScript", "s", kFollowPlugin, {}, nullptr);
        return false;
    }
    // movedPending_ stays set from the first report, so the next processEvents() also runs moved_
    // for the starting position.
    following_ = true;
    return true;
}

// The condition is tested before anything is dispatched and again after each message, so the wait
// ends as soon as the awaited call was handled. The deadline is looked at only when nothing is
// left to process.
bool KWinCursor::waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) {
            return false;
        }
        if (r > 0) {
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        // Sleeps for at most what is left of the second: 0.4 seconds in, that is 600000
        // microseconds. The result is not needed, since the loop tests the condition and the
        // deadline again.
        sd_bus_wait(
            bus_,
            static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count()));
    }
    return true;
}

int KWinCursor::fd() const {
    return sd_bus_get_fd(bus_);
}

void KWinCursor::processEvents() {
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
    sd_bus_flush(bus_);
    // Several moves dispatched above give one callback, with latest_ at the newest. The flag is
    // cleared before the callback, so a move handled while it runs, for example inside read(),
    // sets it again for the next call.
    if (movedPending_) {
        movedPending_ = false;
        if (moved_) {
            moved_();
        }
    }
}

}  // namespace tapvane::platform::portal
