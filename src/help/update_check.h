#pragma once

// Reading the latest version from the update page and comparing it with the running one.
//
// The page carries the version after a "VER=" marker, ended by "[`]" (or the page's end), and
// may break it for narrow screens with "<wbr>" tags: "VER=1.11<wbr>15.731[`]".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tapvane {

// The text after the first "VER=" up to the next "VER=" (or the end), cut before its first
// "[`]" and with every "<wbr>" removed. Nothing is trimmed. nullopt when there is no "VER=".
std::optional<std::string> cutVersion(std::string_view body);

// Longest version text that is parsed, and the most parts and digits per part it may have.
// Every part then fits a 32-bit long.
inline constexpr std::size_t kMaxVersionTextLength = 64;
inline constexpr std::size_t kMaxVersionParts = 8;
inline constexpr std::size_t kMaxVersionPartDigits = 9;

// Blanks, tabs and line ends around a text removed.
std::string_view trimVersionText(std::string_view text);

// "1.1115.730" -> {1, 1115, 730}, after trimming. nullopt unless the text is ASCII digits
// separated by single dots, with no empty part and within the bounds above.
std::optional<std::vector<long>> parseDottedVersion(std::string_view text);

// Negative, zero or positive as a is older than, equal to or newer than b. Missing trailing
// parts count as 0, so 1.2 equals 1.2.0.
int compareVersions(const std::vector<long>& a, const std::vector<long>& b);

// What the answer to one update check means.
struct UpdateCheckResult {
    enum class Kind {
        Unreachable,  // no page (no answer, or not status 200)
        NoVersion,    // the page has no "VER=", or what follows is not a version
        Newer,        // the page names a version newer than the running one
        Current,      // the page names the running version
        Older,        // the page names a version older than the running one
    };
    Kind kind = Kind::Unreachable;
    std::string latest;  // the page's version, trimmed (Newer, Current and Older only)
};

UpdateCheckResult evaluateUpdatePage(bool pageArrived, std::string_view body,
                                     std::string_view runningVersion);

}  // namespace tapvane
