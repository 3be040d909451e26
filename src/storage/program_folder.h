#pragma once

#include <string>
#include <string_view>

namespace tapvane::storage {

inline constexpr std::string_view kSettingsFileName = "Tapvane.ini";
inline constexpr std::string_view kListFileName = "Tapvane.txt";
inline constexpr std::string_view kPointerFileName = "Tapvane.inf";
inline constexpr std::string_view kSchemeIniSuffix = "_tapvane.ini";
inline constexpr std::string_view kSchemeTxtSuffix = "_tapvane.txt";

// The folder that holds the program's files. Every path the program builds comes from here,
// so tests run the whole program against a temporary folder.
class ProgramFolder {
  public:
    explicit ProgramFolder(std::string dir) : dir_(dir), helpDir_(std::move(dir)) {}
    // An installed copy reads its help texts from its own read-only data folder, apart from
    // the folder that holds the user's files.
    ProgramFolder(std::string dir, std::string helpDir)
        : dir_(std::move(dir)), helpDir_(std::move(helpDir)) {}
    // The folder of the running executable.
    static ProgramFolder ofExecutable();

    const std::string& dir() const { return dir_; }
    std::string path(std::string_view fileName) const;

    // The three working files, under the short names the rest of the code knows them by.
    std::string sfn() const { return path(kSettingsFileName); }  // settings, "Tapvane.ini"
    std::string fn() const { return path(kListFileName); }       // the list, "Tapvane.txt"
    std::string cfn() const { return path(kPointerFileName); }   // current scheme, "Tapvane.inf"
    std::string schemeIni(std::string_view name) const;
    std::string schemeTxt(std::string_view name) const;

    // Where the help texts are read: the program folder itself unless given apart.
    const std::string& helpDir() const { return helpDir_; }
    std::string helpPath(std::string_view fileName) const;

  private:
    std::string dir_;
    std::string helpDir_;
};

// --- An installed copy -----------------------------------------------------------------------

// The name of the user's data folder of an installed copy.
inline constexpr std::string_view kUserDataFolderName = "Tapvane";
// An installed copy's read-only data (the help texts), relative to the executable's folder.
inline constexpr std::string_view kInstalledDataFolder = "../share/tapvane";

// Where an installed copy keeps the user's files: $XDG_DATA_HOME/Tapvane, or
// $HOME/.local/share/Tapvane when that is unset, empty or relative (a relative value is not
// meant to be used). Empty when neither gives an absolute folder.
std::string userDataFolder(std::string_view xdgDataHome, std::string_view home);
// The same from this process's environment.
std::string userDataFolderFromEnvironment();

// Whether this process may create files in `dir`.
bool folderIsWritable(const std::string& dir);

struct FolderChoice {
    ProgramFolder folder;
    // The files are kept in the user's data folder, not beside the executable.
    bool installed = false;
    // Why the user's data folder cannot hold the files, for the user to read; empty when it
    // can. The folder is still the chosen one: nothing is written anywhere else.
    std::string problem;
};

// Chooses the program folder of an executable in `executableDir`. A copy that runs from a
// folder it can write (a build tree, a folder copied from Windows) keeps its files beside the
// executable. An installed copy, one in a "bin" folder with its data in ../share/tapvane or one
// that cannot write its own folder (several users share it, or it belongs to the system),
// keeps them in `userDataDir`, which is created here, and reads its help texts from
// ../share/tapvane when that is there.
FolderChoice chooseProgramFolder(const std::string& executableDir, const std::string& userDataDir);

}  // namespace tapvane::storage
