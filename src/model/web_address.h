#pragma once

#include <string_view>

namespace tapvane {

// Whether `url` is a web address the program may open or fetch: "http://" or "https://"
// (letter case ignored), then a host, and no blanks, control characters or double quotes
// anywhere. The host is what comes before the first '/', '?' or '#', after any "user@" and
// before any ":port"; it must not be empty. Anything else handed to the desktop's shell could
// start a program or open a local file instead of a web page, and a quote could end the
// address early on a browser's command line.
//
// The core checks every address with this before it asks the shell to open it; the backends
// check again with the same function, since they can be handed addresses from elsewhere.
bool isWebAddress(std::string_view url);

}  // namespace tapvane
