/*
 * Collects presses from the program's own window and from shortcut commands in one set of
 * readings, where they wait for the next refresh, and keeps the written shortcuts in step with the
 * wanted chords. Changes of permission, window visibility or chord list all lead to apply(), which
 * skips the write when nothing changed and no problem is pending.
 */
#include "platform/gnome/press_hotkeys.h"

#include <algorithm>

#include "model/key_table.h"

namespace tapvane::platform::gnome {

PressHotkeys::PressHotkeys(CustomKeybindings& shortcuts) : shortcuts_(shortcuts) {}

void PressHotkeys::allowWriting(bool allowed) {
    writing_ = allowed;
    apply();
}

void PressHotkeys::withdraw() {
    // Entries of an earlier run may remain although this one wrote nothing, so the settings are
    // checked too.
    if (everWritten_ || !shortcuts_.current().empty()) {
        shortcuts_.set({});
    }
    written_.clear();
}

void PressHotkeys::setMainWindowShown(bool shown) {
    if (mainShown_ != shown) {
        mainShown_ = shown;
        apply();
    }
}

void PressHotkeys::keyFromWindow(int vk, PressModifiers mods, bool down) {
    if (!down) {
        held_.erase(vk);
        return;
    }
    // Auto-repeat finds the key already held and adds no second press.
    if (held_.try_emplace(vk, mods).second) {
        readings_.pressed(vk, mods);
        if (wake_) {
            wake_();
        }
    }
}

bool PressHotkeys::press(std::string_view token) {
    const std::optional<Chord> chord = chordOfToken(token);
    if (!chord || std::find(chords_.begin(), chords_.end(), *chord) == chords_.end()) {
        return false;
    }
    readings_.pressed(chord->vk, PressModifiers{chord->ctrl, chord->shift});
    if (wake_) {
        wake_();
    }
    return true;
}

void PressHotkeys::listenFor(const std::vector<Chord>& chords) {
    chords_ = chords;
    apply();
}

std::vector<Chord> PressHotkeys::wanted() const {
    std::vector<Chord> w;
    for (const Chord& c : chords_) {
        if (c.vk == vk::kEsc || (!mainShown_ && (c.vk == vk::kF11 || c.vk == vk::kF12)) ||
            accelerator(c).empty()) {
            continue;
        }
        w.push_back(c);
    }
    // Sorted so that a mere change of order does not look like a new set to apply().
    std::sort(w.begin(), w.end());
    w.erase(std::unique(w.begin(), w.end()), w.end());
    return w;
}

void PressHotkeys::apply() {
    if (!writing_) {
        if (everWritten_) {
            withdraw();
            everWritten_ = false;
        }
        return;
    }
    const std::vector<Chord> want = wanted();
    // The first write goes ahead even for an empty set, which clears leftovers, and a failed write
    // is tried again on the next call.
    if (everWritten_ && want == written_ && shortcuts_.problem().empty()) {
        return;
    }
    shortcuts_.set(want);
    written_ = want;
    everWritten_ = true;
}

void PressHotkeys::refresh() {
    readings_.read(held_);
}

}  // namespace tapvane::platform::gnome
