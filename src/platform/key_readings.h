#pragma once

// The readings of a KeyState whose desktop tells key presses one by one (a compositor's
// bindings, a portal's signals, a command the desktop runs for a shortcut) instead of letting
// the whole keyboard be read: the presses told since the last reading and the keys still held
// make the next reading. A press that began and ended between two readings is down in the next
// one, and only there, as the KeyState contract asks.

#include <map>
#include <set>
#include <utility>

#include "model/key_table.h"
#include "platform/platform.h"

namespace tapvane::platform {

class KeyReadings {
  public:
    // A key went down with these modifiers. A second press before the reading keeps the first
    // one's modifiers: the chord is named as it was pressed first. True when it is the key's
    // first press since the last reading.
    bool pressed(int vk, PressModifiers mods) { return pending_.try_emplace(vk, mods).second; }

    // Takes a reading: the presses told since the last one, and `held`, the keys the desktop
    // still holds down with the modifiers of their press.
    void read(const std::map<int, PressModifiers>& held) {
        wentDown_ = pending_;
        down_.clear();
        ctrlDown_ = shiftDown_ = false;
        for (const std::map<int, PressModifiers>* keys : {&std::as_const(pending_), &held}) {
            for (const auto& [vk, m] : *keys) {
                down_.insert(vk);
                ctrlDown_ = ctrlDown_ || m.ctrl;
                shiftDown_ = shiftDown_ || m.shift;
            }
        }
        pending_.clear();
    }

    // The modifiers of a chord count as down while its key is.
    bool isDown(int vk) const {
        return (vk == tapvane::vk::kCtrl && ctrlDown_) ||
               (vk == tapvane::vk::kShift && shiftDown_) || down_.count(vk) != 0;
    }
    bool wentDown(int vk) const { return wentDown_.count(vk) != 0; }
    PressModifiers modifiersAtPress(int vk) const {
        const auto it = wentDown_.find(vk);
        return it == wentDown_.end() ? PressModifiers{} : it->second;
    }
    bool anyDown() const { return !down_.empty(); }

  private:
    std::map<int, PressModifiers> pending_;
    std::map<int, PressModifiers> wentDown_;
    std::set<int> down_;
    bool ctrlDown_ = false;
    bool shiftDown_ = false;
};

// A KeyState that answers from KeyReadings: the key states of the desktops that tell presses one
// by one keep their presses in readings_ and take a reading in refresh.
class ReadingsKeyState : public KeyState {
  public:
    bool isDown(int vk) const override { return readings_.isDown(vk); }
    bool wentDown(int vk) const override { return readings_.wentDown(vk); }
    PressModifiers modifiersAtPress(int vk) const override {
        return readings_.modifiersAtPress(vk);
    }
    bool anyDown() const override { return readings_.anyDown(); }

  protected:
    KeyReadings readings_;
};

}  // namespace tapvane::platform
