/*
 * Keeps the last notice told in a small per-user file and compares a new one with it byte for
 * byte, so a repeat stays quiet.
 */
#include "ui/qt/desktop_notice.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tapvane::qtui {

namespace {

std::filesystem::path stateFolder() {
    // Only an absolute path counts, as the XDG rules ask; a relative one falls through to HOME.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
        return std::filesystem::path(state) / "tapvanix";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home != '/') {
        return {};
    }
    return std::filesystem::path(home) / ".local" / "state" / "tapvanix";
}

}  // namespace

bool noticeIsNew(const std::string& notice) {
    const std::filesystem::path folder = stateFolder();
    if (folder.empty()) {
        return true;
    }
    const std::filesystem::path file = folder / "desktop-notice";
    {
        std::ifstream in(file, std::ios::binary);
        const std::string told((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing file also reads as an empty string, so is_open() keeps an empty notice from
        // passing for one already told.
        if (in.is_open() && told == notice) {
            return false;
        }
    }
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << notice;
    return true;
}

}  // namespace tapvane::qtui
