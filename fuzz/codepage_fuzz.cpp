// Code page 936 text: the input is a file's bytes.
//
//  - code page 936 bytes come back unchanged through decodeAnsi and encodeAnsi, and bytes in
//    any other form (a mark, or UTF-8 without one) come back unchanged through decodeAnsi and
//    encodeText in the detected form; UTF-8 without a mark reads as itself;
//  - what decodeAnsi gives is UTF-8 but for the escapes U+DC80..U+DCFF of raw bytes;
//  - read as UTF-8 text, the input written for a code page 936 file (encodeForFile) reads back
//    as itself, except that each character that has no bytes in code page 936 or GB18030
//    becomes "?" (none does where the bytes went to UTF-8 because code page 936 bytes would
//    have read as UTF-8), and nothing else changes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "model/utf8.h"
#include "storage/codepage.h"

namespace {

using namespace tapvane;
using namespace tapvane::storage;

// Checks that `text` is UTF-8 where escapes are allowed in place of characters.
void checkDecoded(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
            ++next;
        }
        const std::string_view unit = text.substr(i, next - i);
        const bool escape = unit.size() == 3 && static_cast<unsigned char>(unit[0]) == 0xED &&
                            static_cast<unsigned char>(unit[1]) >= 0xB2 &&
                            static_cast<unsigned char>(unit[1]) <= 0xB3;
        const auto chars = decodeUtf8(unit);
        FUZZ_CHECK(escape || (chars && chars->size() == 1), "decoded text is UTF-8 or escapes");
        i = next;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::asText(data, size);
    const TextForm form = detectTextForm(bytes);
    const std::string text = decodeAnsi(bytes);
    checkDecoded(text);
    // A file read in one form throughout comes back byte for byte in it; one whose lines had to
    // be read in different forms is kept by the loader's copy instead.
    if (!decodeFile(bytes).guessed) {
        if (form == TextForm::Ansi) {
            FUZZ_CHECK(encodeAnsi(text) == bytes, "encodeAnsi(decodeAnsi(b)) == b");
        }
        if (form == TextForm::Utf8) {
            FUZZ_CHECK(text == bytes, "UTF-8 without a mark reads as itself");
        }
        FUZZ_CHECK(encodeText(text, form) == bytes, "bytes come back in their own form");
    }

    // The input as UTF-8 text: what encodes, decodes back.
    const auto chars = decodeUtf8(bytes);
    if (!chars) {
        return 0;
    }
    std::string expected;
    for (const char32_t c : *chars) {
        const std::string one = utf8Of(c);
        expected += (c != U'?' && encodeAnsi(one) == "?") ? std::string("?") : one;
    }
    const auto encoded = encodeForFile(bytes, TextForm::Ansi);
    if (encoded) {
        const TextForm written = detectTextForm(*encoded);
        const bool utf8 = written == TextForm::Utf8 || written == TextForm::Utf8Bom;
        FUZZ_CHECK(decodeAnsi(*encoded) == (utf8 ? std::string(bytes) : expected),
                   "text encodes and decodes to itself, unencodable characters as ?");
    }
    return 0;
}
