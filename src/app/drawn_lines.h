#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/position_list.h"

namespace tapvane {

// The lines a list box shows, remembered so that a redraw touches only the rows that differ.
// Comparing stored bytes is cheap; converting each of up to 32,767 lines to the toolkit's text
// and reading it back from the box is not, and a hotkey's click waits for the redraw that
// selects its line.
class DrawnLines {
  public:
    // Brings the box to `lines`: removeFrom(n) drops its rows from n on, replace(i, line)
    // rewrites row i, append(line) adds a row at its end. The box must change in no other way.
    template <class RemoveFrom, class Replace, class Append>
    void sync(const PositionList& lines, RemoveFrom removeFrom, Replace replace, Append append) {
        const std::size_t n = lines.size();
        if (drawn_.size() > n) {
            removeFrom(n);
            drawn_.resize(n);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::string& line = lines.line(i);
            if (i >= drawn_.size()) {
                append(line);
                drawn_.push_back(line);
            } else if (drawn_[i] != line) {
                replace(i, line);
                drawn_[i] = line;
            }
        }
    }

  private:
    std::vector<std::string> drawn_;
};

}  // namespace tapvane
