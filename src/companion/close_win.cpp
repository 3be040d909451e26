/*
 * Finds a window by title and, if one exists, requests its close.
 */
#include "companion/close_win.h"

namespace tapvane {

void closeWin(platform::Windows& windows, const std::string& title) {
    if (const auto window = windows.findByTitle(title)) {
        windows.requestClose(*window);
    }
}

}  // namespace tapvane
