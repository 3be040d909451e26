#pragma once

// One running program per program folder and user: both front ends name their lock and their
// channel to the running program after this key.

#include <cstdint>
#include <string>
#include <string_view>

namespace tapvane {

// A 64-bit FNV-1a hash of `canonicalFolder` (the folder as the system resolves it, in one
// agreed spelling) and `user`, as 16 lower-case hexadecimal digits. Not a secret: it only keeps
// the name short and free of the path's characters.
inline std::string instanceKey(std::string_view canonicalFolder, std::string_view user) {
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&h](std::string_view s) {
        for (const char c : s) {
            h ^= static_cast<unsigned char>(c);
            h *= 1099511628211ull;
        }
    };
    mix(canonicalFolder);
    mix(std::string_view("\0", 1));
    mix(user);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kDigits[h & 0xF];
        h >>= 4;
    }
    return out;
}

}  // namespace tapvane
