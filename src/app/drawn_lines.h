#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "model/position_list.h"

namespace tapvane {

// A list box shows at most this many characters of a line: more than any window is wide, even
// in the narrowest font, and few enough that a line of megabytes costs no more to measure and
// draw than an ordinary one. The list itself keeps the whole line; the position dialog edits it.
inline constexpr std::size_t kShownLineChars = 4096;
// Put where a shown line was cut.
inline constexpr std::string_view kCutMark = "\u2026";

// How many bytes of the UTF-8 `line` a list box shows: all of them, or the first
// kShownLineChars characters.
inline std::size_t shownLength(std::string_view line) {
    if (line.size() <= kShownLineChars) {
        return line.size();  // no more characters than bytes
    }
    std::size_t chars = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A character starts at every byte that does not continue one.
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 && chars++ == kShownLineChars) {
            return i;
        }
    }
    return line.size();
}

// `line` as a list box shows it: whole, or cut with kCutMark after it.
inline std::string shownLine(std::string_view line) {
    const std::size_t n = shownLength(line);
    std::string out(line.substr(0, n));
    if (n < line.size()) {
        out += kCutMark;
    }
    return out;
}

// The lines a list box shows (as shownLine makes them), remembered so that a redraw touches only
// the rows that differ.
// Comparing stored bytes is cheap; converting each of up to 32,767 lines to the toolkit's text
// and reading it back from the box is not, and a hotkey's click waits for the redraw that
// selects its line.
class DrawnLines {
  public:
    // Brings the box to `lines`: removeFrom(n) drops its rows from n on, replace(i, line)
    // rewrites row i, append(line) adds a row at its end, each with the row's text as the box
    // shows it. The box must change in no other way.
    template <class RemoveFrom, class Replace, class Append>
    void sync(const PositionList& lines, RemoveFrom removeFrom, Replace replace, Append append) {
        // A click or a change of the selection redraws the list with the same lines: nothing to
        // compare then.
        if (lines.linesRevision() == revision_) {
            return;
        }
        revision_ = lines.linesRevision();
        const std::size_t n = lines.size();
        if (drawn_.size() > n) {
            removeFrom(n);
            drawn_.resize(n);
        }
        std::string cut;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string* shown = &lines.line(i);
            if (shownLength(*shown) < shown->size()) {
                cut = shownLine(*shown);
                shown = &cut;
            }
            const std::string& line = *shown;
            if (i >= drawn_.size()) {
                append(line);
                drawn_.push_back(line);
            } else if (drawn_[i] != line) {
                replace(i, line);
                drawn_[i] = line;
            }
        }
    }

    // The rows as the box has them now.
    const std::vector<std::string>& rows() const { return drawn_; }

  private:
    std::vector<std::string> drawn_;
    std::uint64_t revision_ = 0;  // of the lines drawn_ was last brought to
};

// The drawn width of each row of a list box and the widest of them, kept up to date row by row
// as DrawnLines changes the rows, so that a redraw measures only the rows it rewrote and not
// every line of a long list.
class LineWidths {
  public:
    // The same three changes as DrawnLines::sync makes to the box.
    void removeFrom(std::size_t n) {
        while (widths_.size() > n) {
            forget(widths_.back());
            widths_.pop_back();
        }
    }
    void replace(std::size_t i, int width) {
        if (i < widths_.size()) {
            forget(widths_[i]);
            widths_[i] = width;
            ++counts_[width];
        }
    }
    void append(int width) {
        widths_.push_back(width);
        ++counts_[width];
    }
    void clear() {
        widths_.clear();
        counts_.clear();
    }
    // 0 for an empty list.
    int widest() const { return counts_.empty() ? 0 : counts_.rbegin()->first; }
    std::size_t size() const { return widths_.size(); }

  private:
    void forget(int width) {
        const auto it = counts_.find(width);
        if (it != counts_.end() && --it->second == 0) {
            counts_.erase(it);
        }
    }

    std::vector<int> widths_;
    std::map<int, std::size_t> counts_;  // how many rows have each width
};

}  // namespace tapvane
