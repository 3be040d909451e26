/*
 * Joins the three version numbers, fixed at compile time, into one dotted text.
 */
#include "model/version.h"

namespace tapvane {

std::string versionText() {
    return std::to_string(TAPVANE_VERSION_MAJOR) + "." + std::to_string(TAPVANE_VERSION_MINOR) +
           "." + std::to_string(TAPVANE_VERSION_PATCH);
}

}  // namespace tapvane
