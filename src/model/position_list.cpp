#include "model/position_list.h"

#include <utility>

namespace tapvane {

void PositionList::clear() {
    lines_.clear();
    selected_.clear();
    ids_.clear();
    current_ = -1;
}

bool PositionList::append(std::string text) {
    return insert(lines_.size(), std::move(text));
}

bool PositionList::insert(std::size_t index, std::string text) {
    if (lines_.size() >= kCapacity || index > lines_.size()) {
        return false;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index), std::move(text));
    selected_.insert(selected_.begin() + static_cast<std::ptrdiff_t>(index), false);
    ids_.insert(ids_.begin() + static_cast<std::ptrdiff_t>(index), nextId_++);
    if (current_ >= static_cast<int>(index)) {
        ++current_;
    }
    return true;
}

void PositionList::removeAt(std::size_t index) {
    if (index >= lines_.size()) {
        return;
    }
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
    selected_.erase(selected_.begin() + static_cast<std::ptrdiff_t>(index));
    ids_.erase(ids_.begin() + static_cast<std::ptrdiff_t>(index));
    // Like a list box: the focus stays on the same index, or moves to the new last line.
    if (current_ >= static_cast<int>(lines_.size())) {
        current_ = static_cast<int>(lines_.size()) - 1;
    }
}

void PositionList::setLine(std::size_t index, std::string text) {
    if (index < lines_.size()) {
        lines_[index] = std::move(text);
    }
}

void PositionList::swapLines(std::size_t a, std::size_t b) {
    if (a < lines_.size() && b < lines_.size()) {
        std::swap(lines_[a], lines_[b]);
        std::swap(ids_[a], ids_[b]);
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
