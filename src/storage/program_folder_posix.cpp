/*
 * Answers the folder question through POSIX access().
 */
#include "storage/program_folder_platform.h"

#include <unistd.h>

namespace tapvane::storage::detail {

bool mayCreateFilesIn(const std::string& dir) {
    // Creating an entry in a folder takes search permission as well as write.
    return access(dir.c_str(), W_OK | X_OK) == 0;
}

}  // namespace tapvane::storage::detail
