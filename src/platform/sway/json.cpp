/*
 * Turns a JSON text into a tree of Value objects by recursive descent and looks up members in it.
 * parse() hands the text to a Reader, whose methods share one index, i_, and move it forward as
 * they accept input. The first mismatch returns false through all the callers up to document(),
 * which then gives no value, so a half-built tree does not get out.
 */
#include "platform/sway/json.h"

#include <charconv>
#include <cstdint>

#include "model/utf8.h"

namespace tapvane::platform::sway::json {

namespace {

// Deep enough for anything the compositor sends; deeper input is refused, not followed.
constexpr int kMaxDepth = 64;

// Good for one pass, as i_ is not set back. It only views the text, which must outlive it. i_
// stays at or below the size; substr would throw beyond that.
class Reader {
  public:
    explicit Reader(std::string_view text) : s_(text) {}

    // The text must hold exactly one value: after it only white space may follow, so "{} x" is
    // refused, and so is an empty text.
    std::optional<Value> document() {
        Value v;
        if (!value(v, 0)) {
            return std::nullopt;
        }
        space();
        if (i_ != s_.size()) {
            return std::nullopt;
        }
        return v;
    }

  private:
    void space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) {
            ++i_;
        }
    }
    // Moves i_ only on a match, so value() can try one word after another. Near the end substr
    // gives a shorter piece, which simply does not match. What follows the word is left to the
    // caller: in "truex" the x is refused there.
    bool literal(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) {
            return false;
        }
        i_ += word.size();
        return true;
    }
    // The first character settles the kind, and what starts nothing else is tried as a number.
    // Callers pass a new Value, since not every branch sets each field.
    bool value(Value& v, int depth) {
        // The outermost value has depth 0 and each array or object adds one, so a number inside 64
        // arrays is read and one inside 65 is refused. The limit keeps nested input from using up
        // the stack.
        if (depth > kMaxDepth) {
            return false;
        }
        space();
        if (i_ >= s_.size()) {
            return false;
        }
        const char c = s_[i_];
        if (c == '{') {
            return object(v, depth);
        }
        if (c == '[') {
            return array(v, depth);
        }
        if (c == '"') {
            v.kind = Value::Kind::String;
            return string(v.string);
        }
        if (literal("true")) {
            v.kind = Value::Kind::Bool;
            v.boolean = true;
            return true;
        }
        if (literal("false")) {
            v.kind = Value::Kind::Bool;
            return true;
        }
        if (literal("null")) {
            v.kind = Value::Kind::Null;
            return true;
        }
        return number(v);
    }
    // Gathers every character a number may contain, then asks from_chars to use them all. "1-2" is
    // gathered whole, but from_chars stops at the minus, so it is refused; a leading plus and a
    // value out of range are refused too.
    bool number(Value& v) {
        const std::size_t start = i_;
        while (i_ < s_.size() && (std::string_view("+-.eE0123456789").find(s_[i_]) != std::string_view::npos)) {
            ++i_;
        }
        if (start == i_) {
            return false;
        }
        const auto [end, ec] = std::from_chars(s_.data() + start, s_.data() + i_, v.number);
        v.kind = Value::Kind::Number;
        return ec == std::errc() && end == s_.data() + i_;
    }
    bool hex4(std::uint32_t& out) {
        // Checked once for all four digits, as the loop reads without looking at the end.
        if (i_ + 4 > s_.size()) {
            return false;
        }
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            // Each digit moves the earlier ones up four bits: "00e9" gives 0, 0, 0xe, 0xe9.
            out <<= 4;
            if (c >= '0' && c <= '9') {
                out |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                out |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                out |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }
    // Expects i_ on the opening quote and leaves it just past the closing one. Text is appended to
    // out, so out must come in empty. A text that ends before the closing quote is refused.
    bool string(std::string& out) {
        ++i_;  // the opening quote
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '"') {
                return true;
            }
            // JSON wants control characters escaped. Without the cast, UTF-8 bytes from 0x80 up
            // would be negative where char is signed, and be refused too.
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) {
                return false;
            }
            const char e = s_[i_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (!hex4(cp)) {
                        return false;
                    }
                    if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(i_, 2) == "\\u") {
                        i_ += 2;
                        std::uint32_t low = 0;
                        if (!hex4(low) || low < 0xDC00 || low >= 0xE000) {
                            return false;
                        }
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xD800 && cp < 0xE000) {
                        cp = 0xFFFD;  // a lone surrogate
                    }
                    appendUtf8(out, static_cast<char32_t>(cp));
                    break;
                }
                default: return false;
            }
        }
        return false;
    }
    bool array(Value& v, int depth) {
        v.kind = Value::Kind::Array;
        ++i_;
        space();
        // The empty array is settled here, because the loop wants a value each time round. For the
        // same reason "[1,]" is refused.
        if (i_ < s_.size() && s_[i_] == ']') {
            ++i_;
            return true;
        }
        for (;;) {
            Value item;
            if (!value(item, depth + 1)) {
                return false;
            }
            v.array.push_back(std::move(item));
            space();
            if (i_ < s_.size() && s_[i_] == ',') {
                ++i_;
                continue;
            }
            if (i_ < s_.size() && s_[i_] == ']') {
                ++i_;
                return true;
            }
            return false;
        }
    }
    bool object(Value& v, int depth) {
        v.kind = Value::Kind::Object;
        ++i_;
        space();
        if (i_ < s_.size() && s_[i_] == '}') {
            ++i_;
            return true;
        }
        for (;;) {
            // Keys are not read through value(), which skips white space itself, so it is skipped
            // here after the brace or a comma.
            space();
            std::string key;
            if (i_ >= s_.size() || s_[i_] != '"' || !string(key)) {
                return false;
            }
            space();
            if (i_ >= s_.size() || s_[i_] != ':') {
                return false;
            }
            ++i_;
            Value member;
            if (!value(member, depth + 1)) {
                return false;
            }
            // When a key comes twice the later member replaces the earlier: {"a":1,"a":2} keeps 2.
            v.object.insert_or_assign(std::move(key), std::move(member));
            space();
            if (i_ < s_.size() && s_[i_] == ',') {
                ++i_;
                continue;
            }
            if (i_ < s_.size() && s_[i_] == '}') {
                ++i_;
                return true;
            }
            return false;
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

// Gives nullptr both for a missing key and for a value that is not an object. The pointer leads
// into this Value and lasts no longer than it.
const Value* Value::get(std::string_view key) const {
    if (kind != Kind::Object) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

// A missing key, a member of another kind and an empty string all look the same to the caller.
std::string Value::stringAt(std::string_view key) const {
    const Value* v = get(key);
    return v && v->kind == Kind::String ? v->string : std::string();
}

// Only a real true counts; the number 1 or the string "true" does not.
bool Value::isTrue(std::string_view key) const {
    const Value* v = get(key);
    return v && v->kind == Kind::Bool && v->boolean;
}

// No value means the text was refused; a JSON null is a Value of kind Null.
std::optional<Value> parse(std::string_view text) {
    return Reader(text).document();
}

}  // namespace tapvane::platform::sway::json
