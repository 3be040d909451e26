#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tapvane {

// The ordered lines of the position list as the main window's list box holds them: the text
// of each line, which lines are selected, and the current line (the focus mark, -1 for none).
// Every line also carries an id that follows it through moves and rewrites, so a dialog left
// open on one line can find that line again, or learn that it is gone.
class PositionList {
  public:
    // The list box's capacity: indices are 16-bit signed.
    static constexpr std::size_t kCapacity = 32767;

    std::size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    const std::string& line(std::size_t i) const { return lines_.at(i); }
    const std::vector<std::string>& lines() const { return lines_; }

    void clear();
    // False when the list is full.
    bool append(std::string text);
    bool insert(std::size_t index, std::string text);
    void removeAt(std::size_t index);
    void setLine(std::size_t index, std::string text);
    void swapLines(std::size_t a, std::size_t b);

    std::uint64_t idAt(std::size_t index) const { return ids_.at(index); }
    // The index of the line with this id, or -1 when it is no longer in the list.
    int indexOf(std::uint64_t id) const;

    int current() const { return current_; }
    void setCurrent(int index);
    bool hasCurrent() const { return current_ >= 0 && static_cast<std::size_t>(current_) < size(); }

    bool isSelected(std::size_t i) const { return i < selected_.size() && selected_[i]; }
    void setSelected(std::size_t i, bool on);
    void clearSelection();
    void selectAll();
    std::vector<std::size_t> selection() const;

  private:
    std::vector<std::string> lines_;
    std::vector<bool> selected_;
    std::vector<std::uint64_t> ids_;
    std::uint64_t nextId_ = 1;
    int current_ = -1;
};

}  // namespace tapvane
