// INI files: the input is a settings file's bytes.
//
//  - reading and writing the file form loses nothing: the bytes decoded and encoded again in
//    the form they were read in are the same bytes;
//  - iniGet answers for any name on any text;
//  - iniSet refuses exactly the names and values it documents as unwritable; otherwise the
//    key reads back as the value (blanks around it, NULs and a pair of quotes aside, as the
//    reader documents), also after the text went through the file form, and every other key
//    of the file keeps its value; the file written reads back as the text written, but for
//    lines of raw bytes of a file read line by line in two forms.
//
// The names and values written are taken from the file itself, so the mutations of names and
// values in the file steer which keys are set.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check.h"
#include "model/ascii.h"
#include "storage/codepage.h"
#include "storage/ini.h"

namespace {

using namespace tapvane;
using namespace tapvane::storage;

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// What the documentation says iniSet refuses.
bool writable(std::string_view section, std::string_view key, std::string_view value) {
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value)) {
        return false;
    }
    section = trimmed(section);
    key = trimmed(key);
    return !section.empty() && !key.empty() && section.find(']') == std::string_view::npos &&
           key.find('=') == std::string_view::npos && key.front() != '[' && key.front() != ';';
}

// What the documentation says a stored value reads back as.
std::string readBack(std::string_view value) {
    std::string s;
    for (const char c : value) {
        if (c != '\0') {
            s.push_back(c);
        }
    }
    std::string_view v = trimmed(s);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return std::string(v);
}

struct Names {
    std::vector<std::string> sections;
    std::vector<std::pair<std::string, std::string>> keys;  // section, key
    std::vector<std::string> values;
};

// Candidate names and values, read loosely from the text's lines. Only a source of inputs:
// nothing below relies on this reading being the reader's own.
Names namesIn(std::string_view text) {
    Names n;
    n.sections = {"Main"};
    std::string section = "Main";
    for (const std::string& raw : fuzz::splitLines(text)) {
        const std::string_view line = trimmed(raw);
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[') {
            const std::size_t close = line.rfind(']');
            if (close != std::string_view::npos) {
                section = std::string(line.substr(1, close - 1));
                n.sections.push_back(section);
                continue;
            }
        }
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos) {
            n.keys.emplace_back(section, std::string(line.substr(0, equals)));
            n.values.emplace_back(line.substr(equals + 1));
        }
    }
    if (n.keys.empty()) {
        n.keys.emplace_back("Main", "returnAfterClick");
    }
    // A few of each keep a run fast; the fuzzer moves the interesting names to the front.
    n.sections.resize(std::min<std::size_t>(n.sections.size(), 3));
    n.keys.resize(std::min<std::size_t>(n.keys.size(), 5));
    n.values.resize(std::min<std::size_t>(n.values.size(), 4));
    for (const char* plain : {"1", "", " padded ", "\"quoted\"", "中文 值"}) {
        n.values.emplace_back(plain);
    }
    return n;
}

bool samePlace(const std::pair<std::string, std::string>& a, std::string_view section,
               std::string_view key) {
    return equalsIgnoringAsciiCase(trimmed(a.first), trimmed(section)) &&
           equalsIgnoringAsciiCase(trimmed(a.second), trimmed(key));
}

void checkSet(std::string_view bytes, const std::string& text, const Names& names,
              const std::string& section, const std::string& key, const std::string& value) {
    const std::optional<std::string> out = iniSet(text, section, key, value);
    FUZZ_CHECK(out.has_value() == writable(section, key, value),
               "iniSet refuses exactly what cannot be written");
    if (!out) {
        return;
    }
    FUZZ_CHECK(iniGet(*out, section, key) == readBack(value), "a set key reads back");

    // Through the file, as WriteIniKey writes it: in the form the file was in, a line read in
    // another form than the rest as its own bytes; a text no form can hold is refused there.
    const std::optional<std::string> file = encodeForFile(*out, bytes);
    const std::string reread = file ? decodeAnsi(*file) : text;
    // Only a line rebuilt beside raw bytes of a file read line by line in two forms may read
    // back otherwise; the rest of such a file is then not looked at through it.
    const bool exact = !file || reread == *out;
    if (!exact) {
        FUZZ_CHECK(decodeFile(bytes).guessed && fuzz::sameButLinesWithRawBytes(*out, reread),
                   "the file written reads back as the text written, but for lines of raw bytes");
    }
    if (file && exact) {
        // Every name and value here comes from this file's own text or is plain, so each has
        // bytes in the file's form.
        FUZZ_CHECK(iniGet(reread, section, key) == readBack(value),
                   "a set key reads back from the file");
    }

    for (const auto& other : names.keys) {
        if (samePlace(other, section, key)) {
            continue;
        }
        FUZZ_CHECK(
            iniGet(*out, other.first, other.second) == iniGet(text, other.first, other.second),
            "every other key keeps its value");
        if (exact) {
            FUZZ_CHECK(iniGet(reread, other.first, other.second) ==
                           iniGet(text, other.first, other.second),
                       "every other key keeps its value in the file");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::asText(data, size);
    const std::string text = decodeAnsi(bytes);
    // A file whose lines had to be read in different forms is copied before a rewrite instead.
    if (!decodeFile(bytes).guessed) {
        FUZZ_CHECK(encodeText(text, detectTextForm(bytes)) == bytes,
                   "the file's bytes survive decoding and encoding in their own form");
    }

    const Names names = namesIn(text);
    for (const auto& [section, key] : names.keys) {
        const std::string value = iniGet(text, section, key);
        FUZZ_CHECK(value.find('\0') == std::string::npos, "values are read without NULs");
    }

    std::size_t turn = size;
    for (const auto& [section, key] : names.keys) {
        checkSet(bytes, text, names, section, key, names.values[turn++ % names.values.size()]);
    }
    for (const std::string& section : names.sections) {
        const auto& key = names.keys[turn % names.keys.size()].second;
        checkSet(bytes, text, names, section, key, names.values[turn++ % names.values.size()]);
        checkSet(bytes, text, names, section, "NewKey", names.values[turn++ % names.values.size()]);
    }
    checkSet(bytes, text, names, "New Section", "k", names.values[turn % names.values.size()]);
    checkSet(bytes, text, names, "Main", "k", "line\r\nbreak");
    return 0;
}
