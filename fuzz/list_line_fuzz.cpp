// The list file, line by line: the input is a list file's bytes.
//
//  - splitLine never yields a field with a blank in it;
//  - the loader's rebuilt line (reloadLine) is stable: rebuilding it again gives the same text
//    and reports nothing lost, and it holds a known click type;
//  - the click-type cycle on a rebuilt line changes the type and nothing else;
//  - a line written in any of the three layouts, from fields without blanks, splits back into
//    exactly those fields;
//  - the list saved (lines joined by CR LF, in the form of the file it came from) and loaded
//    again is the same list, unless the saver refuses bytes that would be read in another form;
//    a list read from a file without a mark (code page 936 or UTF-8) reads back exactly, but
//    for lines of a mixed file that hold raw bytes; one from a file with a mark loads again
//    line for line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "model/position_line.h"
#include "storage/codepage.h"

namespace {

using namespace tapvane;

std::vector<std::string> written(std::vector<std::string> fields, const std::string& text) {
    if (!text.empty()) {
        fields.push_back(text);
    }
    return fields;
}

void checkLayouts(const std::vector<std::string>& f) {
    // Fields as a writer would have them: never empty (an empty field is no field), never with
    // a blank (splitLine guarantees that already).
    static const std::array<std::string, 5> fallback = {"12", "-3", std::string(kTypeDefault),
                                                        std::string(kNoHotkey), "t"};
    std::array<std::string, 5> g;
    for (std::size_t i = 0; i < g.size(); ++i) {
        g[i] = i < f.size() && !f[i].empty() ? f[i] : fallback[i];
    }
    const std::string text = f.size() > 4 ? f[4] : std::string();

    const std::vector<std::string> four = {g[0], g[1], g[2], g[3]};
    FUZZ_CHECK(splitLine(fullLayout(g[0], g[1], g[2], g[3], text)) == written(four, text),
               "fullLayout splits back into its fields");
    FUZZ_CHECK(splitLine(compactLayout(g[0], g[1], g[2], g[3], text)) == written(four, text),
               "compactLayout splits back into its fields");
    const std::vector<std::string> fresh = {g[0], g[1], std::string(kTypeDefault),
                                            std::string(kNoHotkey)};
    FUZZ_CHECK(splitLine(newPositionLayout(g[0], g[1])) == fresh,
               "newPositionLayout splits back into its fields");
}

void checkReload(const std::string& line, std::string_view button,
                 std::vector<std::string>& loaded) {
    std::size_t fields = 0;
    for (const std::string& field : splitLine(line)) {
        fields += field.empty() ? 0 : 1;
    }
    const ReloadedLine r = reloadLine(line, button);
    if (trimBlanks(line).empty()) {
        FUZZ_CHECK(r.kind == ReloadedLine::Kind::Blank, "a blank line is Blank");
        return;
    }
    if (fields < 3) {
        FUZZ_CHECK(r.kind == ReloadedLine::Kind::Bad,
                   "a line of fewer than 3 non-empty fields is Bad");
        return;
    }
    FUZZ_CHECK(r.kind == ReloadedLine::Kind::Line, "a line of 3 non-empty fields or more loads");
    const std::vector<std::string> rf = splitLine(r.text);
    FUZZ_CHECK(rf.size() == 4 || rf.size() == 5, "a rebuilt line has 4 or 5 fields");
    FUZZ_CHECK(isClickType(rf[2]), "a rebuilt line has a known click type");

    const ReloadedLine again = reloadLine(r.text, button);
    FUZZ_CHECK(again.kind == ReloadedLine::Kind::Line, "a rebuilt line loads");
    FUZZ_CHECK(again.text == r.text, "rebuilding a rebuilt line changes nothing");
    FUZZ_CHECK(!again.altered, "rebuilding a rebuilt line loses nothing");

    std::vector<std::string> cycled = splitLine(changeCMLine(r.text));
    FUZZ_CHECK(cycled.size() == rf.size(), "the type cycle keeps the field count");
    FUZZ_CHECK(cycled[2] == nextClickType(rf[2]), "the type cycle steps the type");
    cycled[2] = rf[2];
    FUZZ_CHECK(cycled == rf, "the type cycle changes only the type");

    loaded.push_back(r.text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = storage::decodeAnsi(fuzz::asText(data, size));
    std::vector<std::string> loaded;
    const std::vector<std::string> lines = fuzz::splitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Every line is loaded; the costlier checks of single lines look at the first few,
        // which keeps a run fast while mutations still reach every kind of line.
        if (i < 8) {
            const std::vector<std::string> f = splitLine(lines[i]);
            for (const std::string& field : f) {
                FUZZ_CHECK(field.find(' ') == std::string::npos, "no field holds a blank");
            }
            checkLayouts(f);
            std::vector<std::string> ignored;
            checkReload(lines[i], kRight, ignored);
            checkReload(lines[i], kLeft, loaded);
        } else if (const ReloadedLine r = reloadLine(lines[i], kLeft);
                   r.kind == ReloadedLine::Kind::Line) {
            loaded.push_back(r.text);
        }
    }

    // Save and load again.
    std::string saved;
    for (const std::string& line : loaded) {
        saved += line;
        saved += "\r\n";
    }
    const storage::TextForm form = storage::detectTextForm(fuzz::asText(data, size));
    const auto file = storage::encodeForFile(saved, form);
    if (!file) {
        return 0;  // refused by the saver: the old file stays
    }
    // Lines read from code page 936 bytes have bytes for everything they hold, and UTF-8 has
    // bytes for every character. A list read from a file with a byte-order mark may hold raw
    // bytes that its form cannot keep exactly. A file whose lines had to be read in different
    // forms is written line by line, each line in a form it reads back in; only raw bytes kept
    // from it may now pair up with the bytes of a rebuilt line (the loader keeps its copy).
    const bool unmarked = form == storage::TextForm::Ansi || form == storage::TextForm::Utf8;
    const bool guessed = storage::decodeFile(fuzz::asText(data, size)).guessed;
    const bool exact = unmarked && (!guessed || !fuzz::holdsRawBytes(saved));
    if (exact) {
        FUZZ_CHECK(storage::decodeAnsi(*file) == saved, "the saved file reads back as saved");
    }
    const std::vector<std::string> back = fuzz::splitLines(storage::decodeAnsi(*file));
    FUZZ_CHECK(back.size() == loaded.size(), "every saved line is one line of the file");
    std::vector<std::string> reloaded;
    for (std::size_t i = 0; i < back.size(); ++i) {
        const ReloadedLine r = reloadLine(back[i], kLeft);
        FUZZ_CHECK(r.kind == ReloadedLine::Kind::Line, "every saved line loads again");
        if (unmarked && back[i] != loaded[i]) {
            FUZZ_CHECK(fuzz::holdsRawBytes(loaded[i]),
                       "a saved line reads back as saved unless it holds raw bytes");
        }
        reloaded.push_back(r.text);
    }
    if (exact) {
        FUZZ_CHECK(reloaded == loaded, "a saved list loads as the same list");
    }
    return 0;
}
