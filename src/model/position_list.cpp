/*
 * Keeps the lines of the list in parallel vectors (text, hotkey number, selection mark, id), so an
 * insert or removal has to change all four at the same index. A hotkey takes two steps to find:
 * keys_ turns its name into a number and firstLine_ turns the number into the first line. Changes
 * that would shift those indices only set firstLinesStale_, and firstWithHotkey and hotkeys
 * rebuild them before reading. hotkeyLines_ counts the lines with a non-zero number, and touch
 * gives the list a new revision when its lines change.
 */
#include "model/position_list.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "model/position_line.h"

namespace tapvane {

namespace {
// Revisions are drawn from one counter for all lists, so no two states share one.
std::atomic<std::uint64_t> gRevisions{0};
}  // namespace

void PositionList::touch() {
    revision_ = ++gRevisions;
}

PositionList::Key PositionList::keyOf(const std::string& line) {
    LineFields f = parseLine(line);
    if (f.count <= 3 || f.hotkey.empty() || f.hotkey == kNoHotkey) {
        return 0;
    }
    // A new hotkey is numbered size + 1 and the push below gives it its slot, so number k belongs
    // to firstLine_[k - 1]. Until clear, a hotkey that no line carries any more keeps its number,
    // with -1 in its slot after a rebuild.
    const auto [it, added] =
        keys_.try_emplace(std::move(f.hotkey), static_cast<Key>(firstLine_.size() + 1));
    if (added) {
        firstLine_.push_back(-1);
    }
    return it->second;
}

// Line `index` now carries `key`, and the lines before it are as they were.
void PositionList::lineGained(Key key, std::size_t index) {
    if (key == 0 || firstLinesStale_) {
        return;
    }
    int& first = firstLine_[key - 1];
    // Only an earlier line replaces the known one: with first at 5, index 2 takes over and index 9
    // changes nothing.
    if (first < 0 || first > static_cast<int>(index)) {
        first = static_cast<int>(index);
    }
}

void PositionList::rebuildFirstLines() const {
    firstLine_.assign(firstLine_.size(), -1);
    // Going backwards lets the lowest index be written last, so each slot ends with its first
    // line.
    for (std::size_t i = lineKeys_.size(); i-- > 0;) {
        if (lineKeys_[i] != 0) {
            firstLine_[lineKeys_[i] - 1] = static_cast<int>(i);
        }
    }
    firstLinesStale_ = false;
}

int PositionList::firstWithHotkey(const std::string& hotkey) const {
    const auto it = keys_.find(hotkey);
    if (it == keys_.end()) {
        return -1;
    }
    if (firstLinesStale_) {
        rebuildFirstLines();
    }
    return firstLine_[it->second - 1];
}

std::vector<std::string> PositionList::hotkeys() const {
    if (firstLinesStale_) {
        rebuildFirstLines();
    }
    std::vector<std::string> out;
    for (const auto& [hotkey, key] : keys_) {
        if (firstLine_[key - 1] >= 0) {
            out.push_back(hotkey);
        }
    }
    return out;
}

// nextId_ is left alone, so an id from before a clear is not handed out again and reload cannot
// mix new ids with kept ones.
void PositionList::clear() {
    lines_.clear();
    selected_.clear();
    ids_.clear();
    lineKeys_.clear();
    keys_.clear();
    firstLine_.clear();
    firstLinesStale_ = false;
    hotkeyLines_ = 0;
    current_ = -1;
    touch();
}

namespace {

// The same position line, whatever its layout: the same x, y, click type, hotkey and text.
bool sameLine(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    const LineFields fa = parseLine(a);
    const LineFields fb = parseLine(b);
    return fa.x == fb.x && fa.y == fb.y && fa.clickType == fb.clickType &&
           fa.hotkey == fb.hotkey && fa.text == fb.text;
}

}  // namespace

void PositionList::reload(std::vector<std::string> lines) {
    std::vector<std::string> oldLines;
    oldLines.swap(lines_);
    std::vector<std::uint64_t> oldIds;
    oldIds.swap(ids_);
    clear();
    for (std::string& line : lines) {
        if (!append(std::move(line))) {
            break;
        }
    }
    const std::size_t common = std::min(oldLines.size(), lines_.size());
    std::size_t top = 0;
    while (top < common && sameLine(oldLines[top], lines_[top])) {
        ids_[top] = oldIds[top];
        ++top;
    }
    // The bound keeps the two walks from claiming a line twice. Old A B C and new A X B C share 3:
    // the top walk stops after A, the bottom walk matches C and B, and X keeps its new id.
    for (std::size_t k = 1; top + k <= common; ++k) {
        const std::size_t before = oldLines.size() - k;
        const std::size_t after = lines_.size() - k;
        if (!sameLine(oldLines[before], lines_[after])) {
            break;
        }
        ids_[after] = oldIds[before];
    }
}

bool PositionList::append(std::string text) {
    return insert(lines_.size(), std::move(text));
}

bool PositionList::insert(std::size_t index, std::string text) {
    if (lines_.size() >= kCapacity || index > lines_.size()) {
        return false;
    }
    // The text is read here because the insert below moves it away, and a refused line has
    // returned before it could register a hotkey.
    const Key key = keyOf(text);
    // Lines after the new one move down: their first-line indices would all shift.
    if (index < lines_.size()) {
        firstLinesStale_ = true;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index), std::move(text));
    lineKeys_.insert(lineKeys_.begin() + static_cast<std::ptrdiff_t>(index), key);
    if (key != 0) {
        ++hotkeyLines_;
        lineGained(key, index);
    }
    touch();
    selected_.insert(selected_.begin() + static_cast<std::ptrdiff_t>(index), false);
    ids_.insert(ids_.begin() + static_cast<std::ptrdiff_t>(index), nextId_++);
    // The current line keeps its mark as it moves down: with current 2, an insert at 2 makes it 3,
    // while -1 stays -1.
    if (current_ >= static_cast<int>(index)) {
        ++current_;
    }
    return true;
}

void PositionList::removeAt(std::size_t index) {
    if (index >= lines_.size()) {
        return;
    }
    const Key key = lineKeys_[index];
    if (key != 0) {
        --hotkeyLines_;
    }
    if (index + 1 < lines_.size()) {
        firstLinesStale_ = true;
    } else if (key != 0 && !firstLinesStale_ && firstLine_[key - 1] == static_cast<int>(index)) {
        // The last line was the first, so the only, line with its hotkey.
        firstLine_[key - 1] = -1;
    }
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
    lineKeys_.erase(lineKeys_.begin() + static_cast<std::ptrdiff_t>(index));
    touch();
    selected_.erase(selected_.begin() + static_cast<std::ptrdiff_t>(index));
    ids_.erase(ids_.begin() + static_cast<std::ptrdiff_t>(index));
    // Like a list box: the focus stays on the same index, or moves to the new last line.
    if (current_ >= static_cast<int>(lines_.size())) {
        current_ = static_cast<int>(lines_.size()) - 1;
    }
}

void PositionList::setLine(std::size_t index, std::string text) {
    if (index >= lines_.size()) {
        return;
    }
    const Key before = lineKeys_[index];
    const Key after = keyOf(text);
    lines_[index] = std::move(text);
    touch();
    // With the same hotkey, or none before and after, neither the count nor a first line can
    // change.
    if (before == after) {
        return;
    }
    lineKeys_[index] = after;
    hotkeyLines_ = hotkeyLines_ + (after != 0) - (before != 0);
    if (before != 0 && !firstLinesStale_ && firstLine_[before - 1] == static_cast<int>(index)) {
        // A later line may carry the hotkey this one gave up.
        firstLinesStale_ = true;
    }
    // Does nothing if the indices have just been marked stale; otherwise this line may come before
    // the first one known for its new hotkey.
    lineGained(after, index);
}

void PositionList::swapLines(std::size_t a, std::size_t b) {
    if (a < lines_.size() && b < lines_.size()) {
        std::swap(lines_[a], lines_[b]);
        // Ids travel with the text, while the selection and the current line stay at their
        // indices.
        std::swap(ids_[a], ids_[b]);
        if (lineKeys_[a] != lineKeys_[b]) {
            std::swap(lineKeys_[a], lineKeys_[b]);
            firstLinesStale_ = true;
        }
        touch();
    }
}

int PositionList::indexOf(std::uint64_t id) const {
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        if (ids_[i] == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void PositionList::setCurrent(int index) {
    // An index outside the list clears the current line instead of keeping the old one.
    current_ = (index >= 0 && static_cast<std::size_t>(index) < lines_.size()) ? index : -1;
}

void PositionList::setSelected(std::size_t i, bool on) {
    if (i < selected_.size()) {
        selected_[i] = on;
    }
}

void PositionList::clearSelection() {
    selected_.assign(lines_.size(), false);
}

void PositionList::selectAll() {
    selected_.assign(lines_.size(), true);
}

std::vector<std::size_t> PositionList::selection() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < selected_.size(); ++i) {
        if (selected_[i]) {
            out.push_back(i);
        }
    }
    return out;
}

}  // namespace tapvane
