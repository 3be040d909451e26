/*
 * Checks whether a name can serve as a scheme's file name, recovers scheme names from a folder
 * listing, and copies the working files onto a scheme's pair. The copy does not check the name
 * itself, so callers run isUsableSchemeName first.
 */
#include "schemes/scheme_names.h"

#include "model/position_line.h"
#include "storage/ascii.h"
#include "storage/files.h"
#include "storage/program_folder.h"

namespace tapvane {

bool isUsableSchemeName(std::string_view name) {
    // The empty test has to come first: front() and back() are undefined on an empty view.
    if (name.empty() || name.front() == '.' || name.back() == '.' || name.back() == ' ') {
        return false;
    }
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Compared unsigned, since a signed char would make the bytes of a Chinese name negative
        // and so below 0x20.
        if (u < 0x20 || u == 0x7F ||
            std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
            return false;
        }
    }
    // Windows treats "NUL" and "NUL.anything" as the device, whatever the letter case.
    std::string_view stem = name.substr(0, name.find('.'));
    // "nul .txt" leaves the stem "nul ", which matches NUL only once the blank is cut.
    while (!stem.empty() && stem.back() == ' ') {
        stem.remove_suffix(1);
    }
    static constexpr std::string_view kReserved[] = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    for (std::string_view r : kReserved) {
        if (storage::equalsIgnoringAsciiCase(stem, r)) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> schemeNamesIn(const std::vector<std::string>& fileNames) {
    const std::string_view suffix = storage::kSchemeIniSuffix;
    std::vector<std::string> names;
    for (const std::string& file : fileNames) {
        std::string lower = file;
        for (char& c : lower) {
            c = storage::asciiLower(c);
        }
        if (lower.find(suffix) == std::string::npos) {
            continue;
        }
        std::string name;
        std::size_t pos = 0;
        // "A_Tapvane.iniB" has its hit at 1, so "a" is appended here and "b" after the loop,
        // giving "ab".
        for (std::size_t hit; (hit = lower.find(suffix, pos)) != std::string::npos;
             pos = hit + suffix.size()) {
            name.append(lower, pos, hit - pos);
        }
        name.append(lower, pos, std::string::npos);
        // Trimming serves only this test; the stored name keeps its outer blanks.
        if (!trimBlanks(name).empty()) {
            names.push_back(name);
        }
    }
    return names;
}

bool copyWorkingFilesToScheme(const storage::ProgramFolder& folder, const std::string& name) {
    const bool ini = storage::copyFileAtomic(folder.sfn(), folder.schemeIni(name));
    const bool txt = storage::copyFileAtomic(folder.fn(), folder.schemeTxt(name));
    return ini && txt;
}

std::string schemeSavedMessage(const std::string& name) {
    return "点击方案“" + name + "”已经保存。";
}

std::string schemeSaveFailedMessage(const std::string& name) {
    return "点击方案“" + name + "”保存失败，原有文件未被改动。";
}

}  // namespace tapvane
