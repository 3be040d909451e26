#include "storage/ini.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "model/ascii.h"
#include "storage/codepage.h"
#include "storage/files.h"

namespace tapvane::storage {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Walks the lines of `text` without their ends. CR LF, LF and CR each end a line; text that
// ends with a line end has no empty line after it. `visit(line)` returns false to stop.
template <typename Visit>
void forEachLine(std::string_view text, Visit&& visit) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') {
            ++end;
        }
        if (end == text.size()) {
            visit(text.substr(start));
            return;
        }
        if (!visit(text.substr(start, end - start))) {
            return;
        }
        start =
            end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
}

enum class LineKind { Blank, Comment, Section, Key, Other };

struct Line {
    LineKind kind = LineKind::Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // trimmed
};

Line classify(std::string_view raw) {
    const std::string_view line = trimBlanks(raw);
    if (line.empty()) {
        return {LineKind::Blank, {}, {}};
    }
    if (line.front() == ';') {
        return {LineKind::Comment, {}, {}};
    }
    if (line.front() == '[') {
        // The name runs to the last "]"; a "[" line without one is read like any other line.
        const std::size_t close = line.rfind(']');
        if (close != std::string_view::npos) {
            return {LineKind::Section, trimBlanks(line.substr(1, close - 1)), {}};
        }
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return {LineKind::Other, {}, {}};
    }
    return {LineKind::Key, trimBlanks(line.substr(0, equals)), trimBlanks(line.substr(equals + 1))};
}

// Where a key is, or would go, in the text; line numbers count from 0.
struct Place {
    bool sectionFound = false;
    bool keyFound = false;
    std::size_t keyLine = 0;
    std::string_view keyName;        // the key's own spelling
    std::string_view value;          // trimmed, as in the file
    std::size_t lastFilledLine = 0;  // the last non-blank line of the section
};

Place locate(std::string_view text, std::string_view section, std::string_view key) {
    Place place;
    bool inSection = false;
    std::size_t number = 0;
    forEachLine(text, [&](std::string_view raw) {
        const Line line = classify(raw);
        if (line.kind == LineKind::Section) {
            if (inSection) {
                return false;  // the first matching section is the only one consulted
            }
            if (equalsIgnoringAsciiCase(line.name, section)) {
                inSection = true;
                place.sectionFound = true;
                place.lastFilledLine = number;
            }
        } else if (inSection) {
            if (line.kind != LineKind::Blank) {
                place.lastFilledLine = number;
            }
            if (line.kind == LineKind::Key && equalsIgnoringAsciiCase(line.name, key)) {
                place.keyFound = true;
                place.keyLine = number;
                place.keyName = line.name;
                place.value = line.value;
                return false;
            }
        }
        ++number;
        return true;
    });
    return place;
}

std::string readValue(std::string_view stored) {
    std::string value;
    value.reserve(stored.size());
    for (const char c : stored) {
        if (c != '\0') {
            value.push_back(c);
        }
    }
    const std::string_view trimmed = trimBlanks(value);
    std::string_view inner = trimmed;
    if (inner.size() >= 2 && (inner.front() == '"' || inner.front() == '\'') &&
        inner.back() == inner.front()) {
        inner = inner.substr(1, inner.size() - 2);
    }
    // Cut after kMaxIniValueLength characters, never inside one: count the bytes that start a
    // UTF-8 sequence.
    std::size_t characters = 0;
    std::size_t end = 0;
    for (; end < inner.size(); ++end) {
        if ((static_cast<unsigned char>(inner[end]) & 0xC0) != 0x80 &&
            ++characters > kMaxIniValueLength) {
            break;
        }
    }
    return std::string(inner.substr(0, end));
}

bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Serialises read-modify-write cycles of this process, so two writers of one file do not lose
// each other's keys.
std::mutex& writeMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::string iniGet(std::string_view text, std::string_view section, std::string_view key) {
    section = trimBlanks(section);
    key = trimBlanks(key);
    if (section.empty() || key.empty()) {
        return {};
    }
    const Place place = locate(text, section, key);
    return place.keyFound ? readValue(place.value) : std::string();
}

std::optional<std::string> iniSet(std::string_view text, std::string_view section,
                                  std::string_view key, std::string_view value) {
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value)) {
        return std::nullopt;
    }
    section = trimBlanks(section);
    key = trimBlanks(key);
    if (section.empty() || key.empty() || section.find(']') != std::string_view::npos ||
        key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';') {
        return std::nullopt;
    }

    const Place place = locate(text, section, key);
    std::string out;
    out.reserve(text.size() + text.size() / 16 + section.size() + key.size() + value.size() + 16);
    const auto appendKey = [&](std::string_view name) {
        out.append(name).append("=").append(value).append(kLineEnd);
    };
    std::size_t number = 0;
    forEachLine(text, [&](std::string_view line) {
        if (place.keyFound && number == place.keyLine) {
            appendKey(place.keyName);
        } else {
            out.append(line).append(kLineEnd);
        }
        if (place.sectionFound && !place.keyFound && number == place.lastFilledLine) {
            appendKey(key);
        }
        ++number;
        return true;
    });
    if (!place.sectionFound) {
        out.append("[").append(section).append("]").append(kLineEnd);
        appendKey(key);
    }
    return out;
}

bool iniRewriteKeeps(std::string_view bytes, std::string_view section,
                     std::initializer_list<std::string_view> keys) {
    const std::string text = decodeAnsi(bytes);
    const std::optional<std::string> again = encodeForFile(text, bytes);
    if (!again) {
        return true;  // the writer refuses to write such a file
    }
    if (*again != bytes) {
        return false;
    }
    section = trimBlanks(section);
    std::vector<std::size_t> keyLines;
    for (std::string_view key : keys) {
        const Place place = locate(text, section, trimBlanks(key));
        if (place.keyFound) {
            keyLines.push_back(place.keyLine);
        }
    }
    // Each line with its end, as forEachLine splits them; the writer ends every line in CR LF.
    std::size_t start = 0;
    for (std::size_t number = 0; start < text.size(); ++number) {
        const std::size_t end = text.find_first_of("\r\n", start);
        const bool ownLine = std::find(keyLines.begin(), keyLines.end(), number) != keyLines.end();
        if (end == std::string::npos) {
            return ownLine;  // the last line has no end of its own
        }
        const bool crlf = text.compare(end, 2, kLineEnd) == 0;
        if (!crlf && !ownLine) {
            return false;
        }
        start = end + (crlf ? 2 : 1);
    }
    return true;
}

IniCopy keepIniBeforeRewrite(const std::string& file, std::string_view section,
                             std::initializer_list<std::string_view> keys) {
    const std::optional<std::string> bytes = readFile(file);
    if (!bytes || iniRewriteKeeps(*bytes, section, keys)) {
        return {};
    }
    return {true, keepCopy(file, *bytes)};
}

std::string ReadIniKey(const std::string& section, const std::string& key,
                       const std::string& file) {
    const std::optional<std::string> bytes = readFile(file);
    return bytes ? iniGet(decodeAnsi(*bytes), section, key) : std::string();
}

int WriteIniKey(const std::string& section, const std::string& key, const std::string& value,
                const std::string& file) {
    const std::lock_guard<std::mutex> lock(writeMutex());
    const std::optional<std::string> old = readFile(file);
    if (!old && fileExists(file)) {
        return 0;  // there but unreadable: writing would lose what it holds
    }
    const std::string bytes = old.value_or(std::string());
    const std::optional<std::string> text = iniSet(decodeAnsi(bytes), section, key, value);
    if (!text) {
        return 0;
    }
    const std::optional<std::string> encoded = encodeForFile(*text, std::string_view(bytes));
    if (!encoded) {
        return 0;
    }
    if (old && *encoded == *old) {
        return 1;  // already so
    }
    if (old && !iniRewriteKeeps(*old, section, {key}) && keepCopy(file, *old).path.empty()) {
        return 0;  // what the rewrite would lose has no copy
    }
    return writeFileAtomic(file, *encoded) ? 1 : 0;
}

}  // namespace tapvane::storage
