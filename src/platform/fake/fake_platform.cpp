/*
 * Stands in for the platform with scripted state held in one object. Actions are written to a log
 * as short lines that can be read back, and beep and sleep move a simulated clock forward instead
 * of waiting. Keys are time intervals on that clock; refresh turns them into a snapshot, and the
 * key queries answer from it until the next refresh. Web requests are held until answerNext
 * supplies a result.
 */
#include "platform/fake/fake_platform.h"

#include <limits>

namespace tapvane::platform {

namespace {
constexpr std::int64_t kForever = std::numeric_limits<std::int64_t>::max();
}

// Every part of platform_ is this same object, so all of them share one log and one clock.
FakePlatform::FakePlatform() : platform_{*this, *this, *this, *this, *this, *this, *this, *this} {}

std::string FakePlatform::transcript() const {
    std::string out;
    for (const std::string& line : log_) {
        if (!out.empty()) {
            out += " | ";
        }
        out += line;
    }
    return out;
}

std::vector<std::string> FakePlatform::logged(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : log_) {
        // Matches only at the start of a line and cuts the prefix off: for "sleep 50", the prefix
        // "sleep " yields "50".
        if (line.rfind(prefix, 0) == 0) {
            out.push_back(line.substr(prefix.size()));
        }
    }
    return out;
}

void FakePlatform::hold(int vk) {
    // The interval has no end until release cuts it. It is stored before the wake function runs,
    // so a refresh made from there already finds it.
    keys_.push_back({vk, now_, kForever});
    if (wake_) {
        wake_();
    }
}

void FakePlatform::release(int vk) {
    for (Interval& i : keys_) {
        if (i.vk == vk && i.from <= now_ && now_ < i.to) {
            // The end is exclusive, so the key counts as up from this very moment.
            i.to = now_;
        }
    }
}

// Times are on the simulated clock and may lie ahead; from 100 to 150 the key is held at 149 but
// not at 150.
void FakePlatform::holdDuring(int vk, std::int64_t fromMs, std::int64_t toMs) {
    keys_.push_back({vk, fromMs, toMs});
}

// Takes one reading of the keys at the current time. A tap from 100 to 120 between readings at 90
// and 200 shows as pressed and down at 200, and is gone at the next reading.
void FakePlatform::refresh() {
    ++refreshes_;
    snapshot_.clear();
    pressed_.clear();
    pressMods_.clear();
    // Whether `vk` was held when the key of interval `press` went down.
    auto heldAt = [this](int vk, std::size_t press) {
        const std::int64_t t = keys_[press].from;
        for (std::size_t m = 0; m < keys_.size(); ++m) {
            const Interval& i = keys_[m];
            // Of two keys that go down at the same moment, the one added first counts as already
            // held; the later one does not.
            if (i.vk == vk && (i.from < t || (i.from == t && m < press)) && t < i.to) {
                return true;
            }
        }
        return false;
    };
    for (std::size_t n = 0; n < keys_.size(); ++n) {
        Interval& i = keys_[n];
        // A press that began since the previous reading counts once, even when it is over.
        if (i.from <= now_ && !i.seen) {
            i.seen = true;
            // When a key was pressed twice since the last reading, the modifiers of the first
            // stored press are kept.
            if (pressed_.insert(i.vk).second) {
                pressMods_[i.vk] = {heldAt(17, n), heldAt(16, n)};
            }
            snapshot_.insert(i.vk);
        }
        if (i.from <= now_ && now_ < i.to) {
            snapshot_.insert(i.vk);
        }
    }
}

bool FakePlatform::isDown(int vk) const {
    return snapshot_.count(vk) != 0;
}

bool FakePlatform::wentDown(int vk) const {
    return pressed_.count(vk) != 0;
}

PressModifiers FakePlatform::modifiersAtPress(int vk) const {
    const auto it = pressMods_.find(vk);
    return it != pressMods_.end() ? it->second : PressModifiers{};
}

bool FakePlatform::anyDown() const {
    return !snapshot_.empty();
}

Point FakePlatform::position() {
    if (logCursorReads) {
        log_.push_back("getpos");
    }
    // A set stalePosition hides later moves from this call, while readNow still gives the real
    // cursor.
    return stalePosition.value_or(cursor_);
}

std::optional<Point> FakePlatform::readNow() {
    if (!stalePosition) {
        return std::nullopt;
    }
    log_.push_back("readpos");
    return cursor_;
}

void FakePlatform::moveTo(Point p) {
    cursor_ = p;
    log_.push_back("move " + std::to_string(p.x) + "," + std::to_string(p.y));
}

void FakePlatform::press(Button b) {
    log_.push_back(b == Button::Left ? "down L" : "down R");
}

void FakePlatform::release(Button b) {
    log_.push_back(b == Button::Left ? "up L" : "up R");
}

void FakePlatform::send(const std::vector<KeyStroke>& strokes) {
    log_.push_back("send " + describe(strokes));
}

namespace {
bool heldNow(const std::vector<FakePlatform::Interval>& keys, int vk, std::int64_t now) {
    for (const auto& i : keys) {
        if (i.vk == vk && i.from <= now && now < i.to) {
            return true;
        }
    }
    return false;
}
}  // namespace

void FakePlatform::releaseHeldModifiers() {
    for (const int vk : {16, 17, 18}) {
        if (heldNow(keys_, vk, now_)) {
            // Remembers what was lifted for restoreHeldModifiers. The key intervals stay as they
            // are, so a refresh still reports the key as down.
            lifted_.push_back(vk);
            log_.push_back("lift " + std::to_string(vk));
        }
    }
}

void FakePlatform::restoreHeldModifiers() {
    for (const int vk : lifted_) {
        // A key let go in the meantime is not pressed again: lifted at 450 and held until 500, it
        // is not restored at 550.
        if (heldNow(keys_, vk, now_)) {
            log_.push_back("restore " + std::to_string(vk));
        }
    }
    lifted_.clear();
}

void FakePlatform::beep(int frequencyHz, int durationMs) {
    log_.push_back("beep " + std::to_string(frequencyHz) + " " + std::to_string(durationMs));
    now_ += durationMs;
}

void FakePlatform::sleep(int ms) {
    log_.push_back("sleep " + std::to_string(ms));
    now_ += ms;
}

std::optional<WindowId> FakePlatform::findByTitle(const std::string& title) {
    log_.push_back("find " + title);
    for (const auto& [id, t] : windows_) {
        if (t == title) {
            return id;
        }
    }
    return std::nullopt;
}

bool FakePlatform::requestClose(WindowId window) {
    log_.push_back("close " + std::to_string(window));
    // The attempt is logged even for an unknown window, which gives false.
    return windows_.erase(window) != 0;
}

WindowId FakePlatform::addWindow(const std::string& title) {
    const WindowId id = nextWindow_++;
    windows_[id] = title;
    return id;
}

bool FakePlatform::openUrl(const std::string& url) {
    log_.push_back("open " + url);
    return true;
}

ShortcutResult FakePlatform::createShortcut(ShortcutPlace place, const std::string& name,
                                            const std::string& target) {
    log_.push_back(std::string("shortcut ") +
                   (place == ShortcutPlace::Desktop ? "desktop " : "startup ") + name + " " +
                   target);
    return shortcutResult;
}

bool FakePlatform::setClipboardText(const std::string& text) {
    log_.push_back("clipboard " + text);
    clipboard = text;
    return true;
}

void FakePlatform::httpGet(const std::string& url, int timeoutMs,
                           std::function<void(const HttpResult&)> done) {
    log_.push_back("get " + url + " " + std::to_string(timeoutMs));
    pending_.push_back(std::move(done));
}

bool FakePlatform::answerNext(const HttpResult& result) {
    if (pending_.empty()) {
        return false;
    }
    // The oldest request is taken off the list before its callback runs, so the callback may start
    // another one without disturbing it.
    auto done = std::move(pending_.front());
    pending_.erase(pending_.begin());
    done(result);
    return true;
}

}  // namespace tapvane::platform
