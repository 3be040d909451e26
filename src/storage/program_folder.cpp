#include "storage/program_folder.h"

#include "storage/files.h"

namespace tapvane::storage {

ProgramFolder ProgramFolder::ofExecutable() {
    return ProgramFolder(executableFolder());
}

std::string ProgramFolder::path(std::string_view fileName) const {
    return joinPath(dir_, std::string(fileName));
}

std::string ProgramFolder::schemeIni(std::string_view name) const {
    return path(std::string(name) + std::string(kSchemeIniSuffix));
}

std::string ProgramFolder::schemeTxt(std::string_view name) const {
    return path(std::string(name) + std::string(kSchemeTxtSuffix));
}

}  // namespace tapvane::storage
