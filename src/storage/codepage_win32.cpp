/*
 * Converts one character per call by way of UTF-16, the form the Windows conversion functions work
 * with. Decoding turns the bytes into one or two UTF-16 units and appends them as UTF-8; encoding
 * starts from the code point, which toWide() splits where needed. Each result lands in a local
 * buffer first, so `out` grows only on success.
 */
#include "storage/codepage_platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>

#include "model/utf8.h"

namespace tapvane::storage::detail {

namespace {

constexpr UINT kCodePage936 = 936;
constexpr UINT kCodePageGb18030 = 54936;

bool haveGb18030() {
    static const bool available = IsValidCodePage(kCodePageGb18030) != 0;
    return available;
}

// One character to UTF-16.
std::wstring toWide(char32_t cp) {
    // Code points from U+10000 up need a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
    // upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
    std::wstring wide;
    if (cp >= 0x10000) {
        cp -= 0x10000;
        wide.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
        wide.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        wide.push_back(static_cast<wchar_t>(cp));
    }
    return wide;
}

}  // namespace

bool platformDecodeGb(std::string_view bytes, std::string& out) {
    // Without GB18030, code page 936 still decodes its one- and two-byte characters.
    const UINT codePage = haveGb18030() ? kCodePageGb18030 : kCodePage936;
    const int size = static_cast<int>(bytes.size());
    wchar_t wide[4];
    const int count =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide, 4);
    // A failed call returns 0 and so matches neither test. Two units that form no surrogate pair
    // are two characters, which is refused as well.
    if (count == 1 && (wide[0] < 0xD800 || wide[0] > 0xDFFF)) {
        appendUtf8(out, static_cast<char16_t>(wide[0]));
        return true;
    }
    if (count == 2 && wide[0] >= 0xD800 && wide[0] <= 0xDBFF && wide[1] >= 0xDC00 &&
        wide[1] <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((static_cast<char32_t>(wide[0]) - 0xD800) << 10) +
                            (static_cast<char32_t>(wide[1]) - 0xDC00));
        return true;
    }
    return false;
}

bool platformEncode936(std::string_view, char32_t cp, std::string& out) {
    const std::wstring wide = toWide(cp);
    char bytes[8];
    BOOL usedDefault = FALSE;
    // Without best fit, a character code page 936 lacks is reported instead of replaced by a
    // look-alike.
    const int size = WideCharToMultiByte(kCodePage936, WC_NO_BEST_FIT_CHARS, wide.data(),
                                         static_cast<int>(wide.size()), bytes, sizeof bytes,
                                         nullptr, &usedDefault);
    // A substituted default character still gives a positive size, so the flag has to be tested
    // too.
    if (size <= 0 || usedDefault) {
        return false;
    }
    out.append(bytes, static_cast<std::size_t>(size));
    return true;
}

bool platformEncodeGb(std::string_view, char32_t cp, std::string& out) {
    if (!haveGb18030()) {
        return false;
    }
    const std::wstring wide = toWide(cp);
    char bytes[8];
    // Code page 54936 takes neither a default character nor the used-default flag.
    const int size =
        WideCharToMultiByte(kCodePageGb18030, 0, wide.data(), static_cast<int>(wide.size()), bytes,
                            sizeof bytes, nullptr, nullptr);
    if (size <= 0) {
        return false;
    }
    out.append(bytes, static_cast<std::size_t>(size));
    return true;
}

}  // namespace tapvane::storage::detail
