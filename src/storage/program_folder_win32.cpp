#include "storage/program_folder_platform.h"

namespace tapvane::storage::detail {

// A folder's read-only attribute means nothing to Windows; whoever may not write there finds
// out at the first save.
bool mayCreateFilesIn(const std::string&) {
    return true;
}

}  // namespace tapvane::storage::detail
