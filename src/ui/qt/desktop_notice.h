#pragma once

#include <string>

namespace tapvane::qtui {

// Whether the user is to be told `notice` about this desktop now: yes the first time, and again
// only when the words change (another desktop, another version). The words last told are kept
// in the user's state folder ($XDG_STATE_HOME/tapvanix, else ~/.local/state/tapvanix), so the
// same limits of the same desktop are not told at every start. Where that folder cannot be
// written, the notice is told at every start rather than never.
bool noticeIsNew(const std::string& notice);

}  // namespace tapvane::qtui
