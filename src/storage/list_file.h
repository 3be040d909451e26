#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/position_list.h"
#include "storage/files.h"
#include "storage/program_folder.h"
#include "storage/settings.h"

namespace tapvane::storage {

// The caption of the position counter for n lines.
std::string countCaption(std::size_t n);

struct InitResult {
    // Set when lines were loaded: the counter then shows countCaption(list.size()). An empty
    // file leaves the list empty and the counter as it was.
    bool countChanged = false;
    // Stored lines that could not be loaded (too few fields).
    std::size_t dropped = 0;
    // Stored lines that loaded but lost fields or an unknown click type on the way.
    std::size_t altered = 0;
    // Stored lines past the list's capacity (PositionList::kCapacity), not loaded.
    std::size_t leftOut = 0;
    // Set when reading the file took a guess about its encoding (see decodeFile: lines in both
    // UTF-8 and code page 936, bytes that decode in neither, or UTF-16 cut short) and writing
    // the text back in the save's form would not give the same bytes.
    bool guessedEncoding = false;
    // Where the file's original bytes were kept because lines were dropped, altered or left out,
    // or the encoding was guessed ("" when none were, or when no copy could be made: see
    // keepFile).
    std::string backupPath;
    // The copy was made by this load; an earlier load had made it otherwise, and said so.
    bool backupMade = false;
    // The file is there but could not be read (problem and the system's reason say why), or
    // what the load lost could not be copied: the list starts empty or with what loaded, and
    // the file is not to be written over while the program runs (see savePara).
    bool keepFile = false;
    ReadProblem problem = ReadProblem::NoProblem;
    std::string reason;
    // Whether the load has something to tell the user: a file it could not read, or a copy it
    // made (or failed to make) of what it could not keep.
    bool worthTelling() const { return keepFile || backupMade; }
};

// The list loader: replaces the list's lines with those of the list file (PositionList::reload,
// so lines that come back unchanged keep their ids), each line rebuilt in the full layout. A
// missing file is created empty; one that is there but cannot be read leaves the list empty.
// Blank lines are ignored; a line that cannot be loaded is skipped and the rest still load.
// Whenever loading lost anything the file held, or had to guess at its encoding, its original bytes are kept beside it as
// "Tapvane.txt.bak" (keepCopy) before any later save can overwrite the file.
InitResult init(const ProgramFolder& folder, PositionList& list, std::string_view defaultButton);

// The lines the list loader makes of a list file's bytes, each in the full layout: what the
// list holds after loading them with `defaultButton` as the default button. So two files that
// load alike, whatever their layout, give the same lines.
std::vector<std::string> loadedLines(std::string_view bytes, std::string_view defaultButton);

struct SaveResult {
    bool listWritten = false;
    // The list file was left alone as asked (keepListFile): an earlier load could not read it,
    // or could not copy what it lost.
    bool listRefused = false;
    bool settingsWritten = false;
    bool ok() const { return listWritten && settingsWritten; }
};

// The saver: writes every list line followed by CR LF to the list file, then the five option
// keys to the settings file. Each file is replaced atomically. With keepListFile (an earlier
// load set InitResult::keepFile) the list file is not written.
SaveResult savePara(const ProgramFolder& folder, const PositionList& list,
                    const ClickOptions& options, bool keepListFile = false);

}  // namespace tapvane::storage
