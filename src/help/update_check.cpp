/*
 * Turns a fetched page into a verdict on the running version: the marked text is cut out, both
 * versions are parsed into lists of numbers, and the lists are compared part by part. A step that
 * finds nothing usable returns nullopt, which evaluateUpdatePage reports as NoVersion before
 * anything is compared. No state is kept between calls.
 */
#include "help/update_check.h"

#include <algorithm>

namespace tapvane {

namespace {

constexpr std::string_view kMarker = "VER=";
constexpr std::string_view kEnd = "[`]";
constexpr std::string_view kWordBreak = "<wbr>";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

}  // namespace

std::optional<std::string> cutVersion(std::string_view body) {
    const std::size_t marker = body.find(kMarker);
    if (marker == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view v = body.substr(marker + kMarker.size());
    // Without a second marker find gives npos, and substr then keeps the whole rest; the cut at
    // kEnd relies on the same.
    v = v.substr(0, v.find(kMarker));
    v = v.substr(0, v.find(kEnd));

    std::string out;
    out.reserve(v.size());
    // One pass from the left, so text that only forms "<wbr>" once a tag is gone stays.
    for (std::size_t i = 0; i < v.size();) {
        // Near the end substr gives fewer characters than the tag has, so the comparison just
        // fails.
        if (v.substr(i, kWordBreak.size()) == kWordBreak) {
            i += kWordBreak.size();
        } else {
            out += v[i++];
        }
    }
    return out;
}

std::string_view trimVersionText(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::vector<long>> parseDottedVersion(std::string_view text) {
    text = trimVersionText(text);
    if (text.empty() || text.size() > kMaxVersionTextLength) {
        return std::nullopt;
    }
    std::vector<long> parts;
    std::size_t start = 0;
    while (true) {
        // The last part has no dot after it, so min ends it at the text's end. For "1.2." start
        // finally equals the size, the part is empty and the text is refused.
        const std::size_t dot = std::min(text.find('.', start), text.size());
        const std::string_view part = text.substr(start, dot - start);
        // Checked before the digits are added up, so n cannot overflow.
        if (part.empty() || part.size() > kMaxVersionPartDigits ||
            parts.size() == kMaxVersionParts) {
            return std::nullopt;
        }
        long n = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            n = n * 10 + (c - '0');
        }
        parts.push_back(n);
        if (dot == text.size()) {
            return parts;
        }
        start = dot + 1;
    }
}

int compareVersions(const std::vector<long>& a, const std::vector<long>& b) {
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Parts compare as numbers: 1.10 is newer than 1.9, as 10 > 9.
        const long x = i < a.size() ? a[i] : 0;
        const long y = i < b.size() ? b[i] : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

UpdateCheckResult evaluateUpdatePage(bool pageArrived, std::string_view body,
                                     std::string_view runningVersion) {
    using Kind = UpdateCheckResult::Kind;
    if (!pageArrived) {
        return {Kind::Unreachable, {}};
    }
    const std::optional<std::string> cut = cutVersion(body);
    if (!cut) {
        return {Kind::NoVersion, {}};
    }
    const std::optional<std::vector<long>> latest = parseDottedVersion(*cut);
    const std::optional<std::vector<long>> running = parseDottedVersion(runningVersion);
    if (!latest || !running) {
        return {Kind::NoVersion, {}};
    }
    // The page's own spelling is kept for display: "1.05" stays so, though it compares as {1, 5}.
    const std::string shown(trimVersionText(*cut));
    const int order = compareVersions(*latest, *running);
    return {order > 0 ? Kind::Newer : order == 0 ? Kind::Current : Kind::Older, shown};
}

}  // namespace tapvane
