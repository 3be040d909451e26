/*
 * Builds the key table by appending characters, function keys and named keys in turn.
 */
#include "model/key_table.h"

namespace tapvane {

std::vector<KeyEntry> makeDkey() {
    std::vector<KeyEntry> table;
    // 43 characters, 10 function keys and 10 named keys.
    table.reserve(63);
    for (int code = 48; code <= 90; ++code) {
        table.push_back({code, std::string(1, static_cast<char>(code))});
    }
    for (int n = 1; n <= 10; ++n) {
        // F1 is code 112 and F10 is code 121.
        table.push_back({111 + n, "F" + std::to_string(n)});
    }
    const KeyEntry rest[] = {{20, "CapsLock"}, {32, "Space"}, {33, "PageUp"}, {34, "PageDown"},
                             {35, "End"},      {36, "Home"},  {37, "←"},      {38, "↑"},
                             {39, "→"},        {40, "↓"}};
    table.insert(table.end(), std::begin(rest), std::end(rest));
    return table;
}

}  // namespace tapvane
