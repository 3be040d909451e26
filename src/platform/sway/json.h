#pragma once

// A small JSON reader for the compositor's replies and events: objects, arrays, strings (with
// \u escapes, surrogate pairs included), numbers, true, false and null.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tapvane::platform::sway::json {

struct Value {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Value> array;
    std::map<std::string, Value, std::less<>> object;

    // The member `key` of an object, or nullptr (also when this is no object).
    const Value* get(std::string_view key) const;
    // The member's string, or "" when it is missing or no string.
    std::string stringAt(std::string_view key) const;
    bool isTrue(std::string_view key) const;
};

// The value the whole text holds; nullopt when the text is not one JSON value.
std::optional<Value> parse(std::string_view text);

}  // namespace tapvane::platform::sway::json
