#include "storage/list_file.h"

#include <optional>

#include "model/position_line.h"
#include "storage/codepage.h"
#include "storage/files.h"

namespace tapvane::storage {

namespace {

// Keeps the original bytes of a list file that lost lines on loading. An existing backup with
// other content is never overwritten: the next free numbered name is used instead.
std::string keepBackup(const std::string& fn, const std::string& bytes) {
    for (int n = 0; n < 100; ++n) {
        const std::string name = n == 0 ? fn + ".bak" : fn + "." + std::to_string(n) + ".bak";
        const std::optional<std::string> existing = readFile(name);
        if (existing && *existing == bytes) {
            return name;
        }
        if (!existing && !fileExists(name)) {
            return writeFileAtomic(name, bytes) ? name : std::string();
        }
    }
    return {};
}

// Splits at CR LF, and also at a lone LF or CR, so a list edited with any editor loads.
template <typename F>
void forEachLine(std::string_view text, F&& f) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            f(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        f(text.substr(start));
    }
}

// The lines the decoded text of a list file loads as, counting what did not load as it was.
std::vector<std::string> loadText(std::string_view text, std::string_view defaultButton,
                                  InitResult& result) {
    std::vector<std::string> lines;
    forEachLine(text, [&](std::string_view piece) {
        ReloadedLine r = reloadLine(piece, defaultButton);
        switch (r.kind) {
            case ReloadedLine::Kind::Blank:
                break;
            case ReloadedLine::Kind::Bad:
                ++result.dropped;
                break;
            case ReloadedLine::Kind::Line:
                if (lines.size() >= PositionList::kCapacity) {
                    ++result.dropped;
                } else {
                    lines.push_back(std::move(r.text));
                    if (r.altered) {
                        ++result.altered;
                    }
                }
                break;
        }
    });
    return lines;
}

}  // namespace

std::string countCaption(std::size_t n) {
    return std::to_string(n) + " 个鼠标位置";
}

InitResult init(const ProgramFolder& folder, PositionList& list, std::string_view defaultButton) {
    InitResult result;
    const std::string fn = folder.fn();
    std::optional<std::string> bytes = readFile(fn);
    if (!bytes) {
        list.clear();
        if (!fileExists(fn)) {
            writeFileAtomic(fn, "");
        }
        return result;
    }
    const DecodedFile decoded = decodeFile(*bytes);
    const std::string& text = decoded.text;
    result.guessedEncoding = decoded.guessed;
    if (trimBlanks(text).empty()) {
        list.clear();
        return result;
    }
    list.reload(loadText(text, defaultButton, result));
    if (result.dropped > 0 || result.altered > 0 || result.guessedEncoding) {
        result.backupPath = keepBackup(fn, *bytes);
    }
    result.countChanged = true;
    return result;
}

std::vector<std::string> loadedLines(std::string_view bytes, std::string_view defaultButton) {
    InitResult ignored;
    const std::string text = decodeAnsi(bytes);
    if (trimBlanks(text).empty()) {
        return {};
    }
    return loadText(text, defaultButton, ignored);
}

SaveResult savePara(const ProgramFolder& folder, const PositionList& list,
                    const ClickOptions& options) {
    std::string text;
    for (const std::string& line : list.lines()) {
        text += line;
        text += "\r\n";
    }
    SaveResult result;
    // Written back in the form the file is in (code page 936 for a new one), so a list kept in
    // UTF-8 by an editor stays UTF-8.
    const std::optional<std::string> old = readFile(folder.fn());
    const TextForm form = old ? detectTextForm(*old) : TextForm::Ansi;
    const std::optional<std::string> bytes = encodeForFile(text, form);
    result.listWritten = bytes && writeFileAtomic(folder.fn(), *bytes);
    result.settingsWritten = writeOptions(folder.sfn(), options);
    return result;
}

}  // namespace tapvane::storage
