#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/position_list.h"
#include "storage/program_folder.h"
#include "storage/settings.h"

namespace tapvane::storage {

// The caption of the position counter for n lines.
std::string countCaption(std::size_t n);

struct InitResult {
    // Set when lines were loaded: the counter then shows countCaption(list.size()). An empty
    // file leaves the list empty and the counter as it was.
    bool countChanged = false;
    // Stored lines that could not be loaded (too few fields, or beyond the list's capacity).
    std::size_t dropped = 0;
    // Stored lines that loaded but lost fields or an unknown click type on the way.
    std::size_t altered = 0;
    // Set when reading the file took a guess about its encoding (see decodeFile): lines in both
    // UTF-8 and code page 936, bytes that decode in neither, or UTF-16 cut short. A save may
    // then write other bytes for the same lines.
    bool guessedEncoding = false;
    // Where the file's original bytes were kept because lines were dropped or altered, or the
    // encoding was guessed ("" when none).
    std::string backupPath;
};

// The list loader: replaces the list's lines with those of the list file (PositionList::reload,
// so lines that come back unchanged keep their ids), each line rebuilt in the full layout. A
// missing file is created empty. Blank lines are ignored; a line that cannot be
// loaded is skipped and the rest still load. Whenever loading lost anything the file held, or
// had to guess at its encoding, its original bytes are kept beside it as "Tapvane.txt.bak" before
// any later save can overwrite the file.
InitResult init(const ProgramFolder& folder, PositionList& list, std::string_view defaultButton);

// The lines the list loader makes of a list file's bytes, each in the full layout: what the
// list holds after loading them with `defaultButton` as the default button. So two files that
// load alike, whatever their layout, give the same lines.
std::vector<std::string> loadedLines(std::string_view bytes, std::string_view defaultButton);

struct SaveResult {
    bool listWritten = false;
    bool settingsWritten = false;
    bool ok() const { return listWritten && settingsWritten; }
};

// The saver: writes every list line followed by CR LF to the list file, then the five option
// keys to the settings file. Each file is replaced atomically.
SaveResult savePara(const ProgramFolder& folder, const PositionList& list,
                    const ClickOptions& options);

}  // namespace tapvane::storage
