/*
 * Decides whether a scheme name can be used, recovers scheme names from a folder listing, and
 * copies the working files to a scheme. A name goes through plain text checks first, then through
 * a trial write and read of the current-scheme record, all in memory. Copying does not check the
 * name itself, so the name has to pass schemeNameProblem beforehand.
 */
#include "storage/scheme_names.h"

#include <optional>

#include "model/ascii.h"
#include "model/position_line.h"
#include "storage/codepage.h"
#include "storage/files.h"
#include "storage/ini.h"
#include "storage/program_folder.h"
#include "storage/settings.h"

namespace tapvane::storage {

namespace {

bool isReservedDeviceName(std::string_view name) {
    // Windows treats "NUL" and "NUL.anything" as the device, whatever the letter case.
    std::string_view stem = name.substr(0, name.find('.'));
    // Blanks before the dot are dropped too, so "nul .txt" is cut to "nul " and then "nul", which
    // matches.
    while (!stem.empty() && stem.back() == ' ') {
        stem.remove_suffix(1);
    }
    static constexpr std::string_view kReserved[] = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    for (std::string_view r : kReserved) {
        if (equalsIgnoringAsciiCase(stem, r)) {
            return true;
        }
    }
    return false;
}

// Whether the current-scheme record, written and read back, gives `name` exactly: the text of
// the pointer file (code page 936 without a byte-order mark unless it has one) and its reader.
bool recordHoldsExactly(std::string_view name) {
    // The trip goes through the encoded bytes, not just the text, so a character the encoding
    // changes shows up as a difference.
    const std::optional<std::string> text = iniSet("", kMainSection, kKeyCurrentConfigFile, name);
    if (!text) {
        return false;
    }
    const std::string back =
        iniGet(decodeAnsi(encodeAnsi(*text)), kMainSection, kKeyCurrentConfigFile);
    return back == name;
}

}  // namespace

std::string schemeNameProblem(std::string_view name) {
    if (name.empty()) {
        return "方案名称不能为空。";
    }
    for (char c : name) {
        // Where char is signed, the bytes of non-ASCII text are negative and would count as
        // control characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F ||
            std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
            return "方案名称不能包含 \\ / : * ? \" < > | 和控制字符。";
        }
    }
    if (name.front() == ' ' || name.back() == ' ') {
        return "方案名称不能以空格开头或结尾。";
    }
    if (name.front() == '.' || name.back() == '.') {
        return "方案名称不能以点开头或结尾。";
    }
    if (isReservedDeviceName(name)) {
        return "方案名称不能是 CON、PRN、AUX、NUL、COM1、LPT1 等系统保留名称。";
    }
    // The length test keeps a lone quote, which is both first and last character, from counting as
    // a pair.
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') {
        return "方案名称不能用一对单引号括起来：当前方案记录读回时会去掉它们。";
    }
    if (!recordHoldsExactly(name)) {
        return "当前方案记录无法原样保存这个名称。";
    }
    return {};
}

// Meant for a name already refused: for a usable one the reason in the middle would be empty.
std::string unusableSchemeNameMessage(std::string_view name) {
    return "方案名称“" + std::string(name) + "”不可用：" + schemeNameProblem(name) +
           "请换一个名称。";
}

std::vector<ListedScheme> listedSchemesIn(const std::vector<std::string>& fileNames) {
    const std::string_view suffix = kSchemeIniSuffix;
    std::vector<ListedScheme> schemes;
    for (const std::string& file : fileNames) {
        // The search runs on a lower-cased copy while the original spelling is kept for opening:
        // "Work_Tapvane.INI" gives name "work" and file "Work_Tapvane.INI".
        std::string lower = file;
        for (char& c : lower) {
            c = asciiLower(c);
        }
        if (lower.find(suffix) == std::string::npos) {
            continue;
        }
        std::string name;
        std::size_t pos = 0;
        // Joins the pieces between hits in one pass: "a_tapvane.ini_tapvane.ini" has hits at 1 and
        // 13 and leaves "a".
        for (std::size_t hit; (hit = lower.find(suffix, pos)) != std::string::npos;
             pos = hit + suffix.size()) {
            name.append(lower, pos, hit - pos);
        }
        name.append(lower, pos, std::string::npos);
        if (!trimBlanks(name).empty()) {
            schemes.push_back({std::move(name), file});
        }
    }
    return schemes;
}

std::vector<std::string> schemeNamesIn(const std::vector<std::string>& fileNames) {
    std::vector<std::string> names;
    for (ListedScheme& s : listedSchemesIn(fileNames)) {
        names.push_back(std::move(s.name));
    }
    return names;
}

WriteResult copyWorkingFilesToScheme(const ProgramFolder& folder, const std::string& name) {
    // Both files are read before either target is touched; if both reads fail, the settings file
    // is the one named.
    const std::optional<std::string> ini = readFile(folder.sfn());
    const std::optional<std::string> txt = readFile(folder.fn());
    if (!ini || !txt) {
        return {WriteOutcome::Failed, ini ? folder.fn() : folder.sfn()};
    }
    return replaceFilesTogether({{folder.schemeIni(name), *ini, folder.sfn()},
                                 {folder.schemeTxt(name), *txt, folder.fn()}});
}
}  // namespace tapvane::storage
