/*
 * Accepts or refuses an address by plain text checks, without a full parse or a lookup.
 */
#include "model/web_address.h"

#include <cstddef>

#include "model/ascii.h"

namespace tapvane {

bool isWebAddress(std::string_view url) {
    std::size_t rest = 0;
    if (startsWithIgnoringAsciiCase(url, "http://")) {
        rest = 7;
    } else if (startsWithIgnoringAsciiCase(url, "https://")) {
        rest = 8;
    } else {
        return false;
    }
    for (const char c : url) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F || c == '"') {
            return false;
        }
    }
    std::string_view authority = url.substr(rest);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const std::size_t at = authority.rfind('@');
    const std::string_view host =
        at == std::string_view::npos ? authority : authority.substr(at + 1);
    return !host.empty() && host.front() != ':';
}

}  // namespace tapvane
