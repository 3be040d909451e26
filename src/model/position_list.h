#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tapvane {

// The ordered lines of the position list as the main window's list box holds them: the text
// of each line, which lines are selected, and the current line (the focus mark, -1 for none).
// Every line also carries an id that follows it through moves, rewrites and reloads that bring
// it back, so a dialog left open on one line can find that line again, or learn that it is gone.
//
// The list also keeps, for every hotkey, the first line that carries it, updated with each
// change of a line: the hotkey poll asks for it on every tick while a key is down, and the
// answer must not take longer with a long list.
class PositionList {
  public:
    // The list box's capacity: indices are 16-bit signed.
    static constexpr std::size_t kCapacity = 32767;

    std::size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    const std::string& line(std::size_t i) const { return lines_.at(i); }
    const std::vector<std::string>& lines() const { return lines_; }

    void clear();
    // Replaces every line with `lines`, as loading the list file does: the selection and the
    // current line go, and lines past the capacity are left out. A line that comes back with
    // the same fields (its layout may differ) keeps its id, so a dialog open on it still finds
    // it. Lines are matched from the top while they agree, then from the bottom, so a line
    // added, removed or changed in between does not cost the others theirs; every other line
    // gets a new id.
    void reload(std::vector<std::string> lines);
    // False when the list is full.
    bool append(std::string text);
    bool insert(std::size_t index, std::string text);
    void removeAt(std::size_t index);
    void setLine(std::size_t index, std::string text);
    void swapLines(std::size_t a, std::size_t b);

    // The index of the first line whose hotkey field (field 3) is `hotkey`, or -1 when no line
    // carries it. "<热键未定义>" and the empty text are no hotkey.
    int firstWithHotkey(const std::string& hotkey) const;
    // Every hotkey some line carries, each once, in no set order.
    std::vector<std::string> hotkeys() const;
    // True when some line carries a hotkey.
    bool anyHotkey() const { return hotkeyLines_ > 0; }

    // Changes whenever the text of any line changes (including lines added, removed or
    // moved), and never comes back to an earlier value, not even for another list; selection
    // and the current line leave it alone. Views compare it to skip a redraw of the lines.
    std::uint64_t linesRevision() const { return revision_; }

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
    // Hotkeys are kept as small numbers: 0 for a line without one, else 1 + an index of
    // firstLine_. Appending a line and rewriting one keep the first lines up to date in place;
    // the rarer changes that shift or reorder lines mark them stale, and the next lookup finds
    // them again from the numbers alone, without splitting any line.
    using Key = std::uint32_t;
    Key keyOf(const std::string& line);
    void lineGained(Key key, std::size_t index);
    void rebuildFirstLines() const;
    void touch();

    std::vector<std::string> lines_;
    std::vector<Key> lineKeys_;  // the hotkey of each line
    std::unordered_map<std::string, Key> keys_;
    mutable std::vector<int> firstLine_;  // by key: the first line that carries it, -1 for none
    mutable bool firstLinesStale_ = false;
    std::size_t hotkeyLines_ = 0;
    std::uint64_t revision_ = 0;
    std::vector<bool> selected_;
    std::vector<std::uint64_t> ids_;
    std::uint64_t nextId_ = 1;
    int current_ = -1;
};

}  // namespace tapvane
