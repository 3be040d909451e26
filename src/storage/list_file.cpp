#include "storage/list_file.h"

#include <optional>

#include "model/position_line.h"
#include "storage/codepage.h"
#include "storage/files.h"

namespace tapvane::storage {

namespace {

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
                    ++result.leftOut;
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
    FileRead read = readFileChecked(fn);
    if (!read.bytes) {
        list.clear();
        if (read.problem == ReadProblem::Missing) {
            writeFileAtomic(fn, "");
        } else if (read.problem != ReadProblem::NotAFile) {
            // There, but not for this program to read: what it holds stays as it is.
            result.keepFile = true;
            result.problem = read.problem;
            result.reason = std::move(read.reason);
        }
        return result;
    }
    const std::string& bytes = *read.bytes;
    const DecodedFile decoded = decodeFile(bytes);
    const std::string& text = decoded.text;
    // A guess that the save's own form writes back byte for byte (a code page 936 file with a
    // byte of no form, which goes back as that byte) loses nothing; any other guess may.
    result.guessedEncoding =
        decoded.guessed && encodeForFile(text, detectTextForm(bytes)) != std::optional(bytes);
    if (trimBlanks(text).empty()) {
        list.clear();
        return result;
    }
    list.reload(loadText(text, defaultButton, result));
    if (result.dropped > 0 || result.altered > 0 || result.leftOut > 0 ||
        result.guessedEncoding) {
        const KeptCopy copy = keepCopy(fn, bytes);
        result.backupPath = copy.path;
        result.backupMade = copy.made;
        // Without a copy, a save would lose for good what the load left behind.
        result.keepFile = copy.path.empty();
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
                    const ClickOptions& options, bool keepListFile) {
    std::string text;
    for (const std::string& line : list.lines()) {
        text += line;
        text += "\r\n";
    }
    SaveResult result;
    result.listRefused = keepListFile;
    // Written back in the form the file is in (code page 936 for a new one), so a list kept in
    // UTF-8 by an editor stays UTF-8.
    const FileRead old = keepListFile ? FileRead{} : readFileChecked(folder.fn());
    // A file there that cannot be read now is not written over either: what it holds would be
    // lost.
    if (!keepListFile && (old.bytes || old.problem == ReadProblem::Missing ||
                          old.problem == ReadProblem::NotAFile)) {
        const TextForm form = old.bytes ? detectTextForm(*old.bytes) : TextForm::Ansi;
        const std::optional<std::string> bytes = encodeForFile(text, form);
        result.listWritten = bytes && writeFileAtomic(folder.fn(), *bytes);
    }
    result.settingsWritten = writeOptions(folder.sfn(), options);
    return result;
}

}  // namespace tapvane::storage
