#pragma once

// A platform for the core's tests: every call is written to a transcript, time only moves when
// the code sleeps or the test advances it, and the test scripts keys, cursor, windows and the
// network's answers.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tapvane::platform {

class FakePlatform : public KeyState,
                     public Pointer,
                     public KeySender,
                     public Sound,
                     public Clock,
                     public Windows,
                     public Shell,
                     public Network {
  public:
    FakePlatform();

    Platform& platform() { return platform_; }

    // --- Transcript -------------------------------------------------------------------------
    // Lines such as "move 35,412", "down L", "up L", "beep 223 10", "sleep 50", "send {ENTER}",
    // "getpos", "find Coblinkit", "close 7", "open https://...", "get https://...".
    const std::vector<std::string>& log() const { return log_; }
    // The transcript joined with " | ".
    std::string transcript() const;
    void clearLog() { log_.clear(); }
    // The transcript lines that start with `prefix`, the prefix removed ("open " gives the
    // opened web addresses).
    std::vector<std::string> logged(const std::string& prefix) const;
    // Whether getpos is written to the transcript (reads by the cursor sampler are noise in
    // most tests).
    bool logCursorReads = true;

    // --- Keys -------------------------------------------------------------------------------
    // Holds a key from now on, or from `fromMs` to `toMs` (exclusive) of fake time. A press
    // that begins and ends between two readings (holdDuring, or hold and release without a
    // refresh between them) is a tap: the first reading after it began sees it down once.
    void hold(int vk);
    void release(int vk);
    void holdDuring(int vk, std::int64_t fromMs, std::int64_t toMs);
    int refreshCount() const { return refreshes_; }
    // Each set of chords the core asked to listen for, oldest first. Kept out of the
    // transcript: only a desktop that claims keys does anything with it.
    std::vector<std::vector<Chord>> listened;

    // --- Time -------------------------------------------------------------------------------
    void advance(std::int64_t ms) { now_ += ms; }

    // --- Cursor -----------------------------------------------------------------------------
    // Moves the cursor as the user would, telling whoever listens for motion (unless
    // `reportsMotion` is off, as on a platform that cannot tell).
    void setCursor(Point p) {
        cursor_ = p;
        if (reportsMotion && moved_) {
            moved_();
        }
    }
    bool reportsMotion = true;
    Point cursor() const { return cursor_; }
    // As on a desktop whose samples are only the last known place: readNow() reads the cursor
    // (logged "readpos") while position() keeps giving `stalePosition`.
    std::optional<Point> stalePosition;

    // --- Windows ----------------------------------------------------------------------------
    WindowId addWindow(const std::string& title);
    bool windowOpen(WindowId id) const { return windows_.count(id) != 0; }

    // --- Shell ------------------------------------------------------------------------------
    ShortcutResult shortcutResult = ShortcutResult::Made;
    std::string clipboard;

    // --- Network ----------------------------------------------------------------------------
    // Answers the oldest pending request; false when none is pending.
    bool answerNext(const HttpResult& result);
    std::size_t pendingRequests() const { return pending_.size(); }

    // KeyState
    void refresh() override;
    bool isDown(int vk) const override;
    bool wentDown(int vk) const override;
    PressModifiers modifiersAtPress(int vk) const override;
    bool anyDown() const override;
    void onKeyActivity(std::function<void()> wake) override { wake_ = std::move(wake); }
    void listenFor(const std::vector<Chord>& chords) override { listened.push_back(chords); }
    // Pointer
    Point position() override;
    std::optional<Point> readNow() override;
    void moveTo(Point p) override;
    void press(Button b) override;
    void release(Button b) override;
    bool onPointerMotion(std::function<void()> moved) override {
        moved_ = std::move(moved);
        return reportsMotion;
    }
    // KeySender
    void send(const std::vector<KeyStroke>& strokes) override;
    // "lift 17" for each of Shift (16), Ctrl (17) and Alt (18) held now; "restore 17" for each
    // of those still held when asked to restore.
    void releaseHeldModifiers() override;
    void restoreHeldModifiers() override;
    // Sound
    void beep(int frequencyHz, int durationMs) override;
    // Clock
    void sleep(int ms) override;
    std::int64_t nowMs() override { return now_; }
    // Windows
    std::optional<WindowId> findByTitle(const std::string& title) override;
    bool requestClose(WindowId window) override;
    // Shell
    bool openUrl(const std::string& url) override;
    ShortcutResult createShortcut(ShortcutPlace place, const std::string& name,
                        const std::string& target) override;
    bool setClipboardText(const std::string& text) override;
    // Network
    void httpGet(const std::string& url, int timeoutMs,
                 std::function<void(const HttpResult&)> done) override;

    struct Interval {
        int vk;
        std::int64_t from;
        std::int64_t to;
        bool seen = false;  // a reading has reported the press
    };

  private:
    Platform platform_;
    std::vector<std::string> log_;
    std::vector<Interval> keys_;
    std::set<int> snapshot_;
    std::set<int> pressed_;
    std::map<int, PressModifiers> pressMods_;
    std::vector<int> lifted_;
    int refreshes_ = 0;
    std::function<void()> wake_;
    std::function<void()> moved_;
    std::int64_t now_ = 0;
    Point cursor_;
    std::map<WindowId, std::string> windows_;
    WindowId nextWindow_ = 1;
    std::vector<std::function<void(const HttpResult&)>> pending_;
};

}  // namespace tapvane::platform
