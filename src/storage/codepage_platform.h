#pragma once

#include <string>
#include <string_view>

// The converters of the platform, one character at a time and all or nothing: each returns
// false and appends nothing when the character does not convert. A conversion that yields no
// bytes at all counts as failure too: glibc skips tag characters (U+E0000..U+E007F) silently
// when the target cannot hold them, instead of reporting them.
//
//   platformDecodeGb:   the bytes of one GB18030 character -> UTF-8
//   platformEncode936:  one UTF-8 character -> code page 936
//   platformEncodeGb:   one UTF-8 character -> GB18030
//
// A character to encode comes as its UTF-8 bytes and as its code point, whichever the
// platform's converter takes. codepage_posix.cpp converts with iconv, codepage_win32.cpp with
// the code pages of Windows; each build compiles the one of its target. Private to codepage.cpp.
namespace tapvane::storage::detail {

bool platformDecodeGb(std::string_view bytes, std::string& out);
bool platformEncode936(std::string_view oneChar, char32_t cp, std::string& out);
bool platformEncodeGb(std::string_view oneChar, char32_t cp, std::string& out);

}  // namespace tapvane::storage::detail
