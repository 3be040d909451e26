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
    explicit ProgramFolder(std::string dir) : dir_(std::move(dir)) {}
    // The folder of the running executable.
    static ProgramFolder ofExecutable();

    const std::string& dir() const { return dir_; }
    std::string path(std::string_view fileName) const;

    std::string sfn() const { return path(kSettingsFileName); }
    std::string fn() const { return path(kListFileName); }
    std::string cfn() const { return path(kPointerFileName); }
    std::string schemeIni(std::string_view name) const;
    std::string schemeTxt(std::string_view name) const;

  private:
    std::string dir_;
};

}  // namespace tapvane::storage
