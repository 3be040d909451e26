#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text files on disk and the UTF-8 text the program works with.
//
// Files are written the way existing Windows installations write them: code page 936 (GBK)
// without a byte-order mark. Reading is lossless: a byte that does not decode is kept as an
// escape character U+DC80..U+DCFF (the byte plus U+DC00, in UTF-8 form ED B2 80 .. ED B3 BF), and
// encoding turns that escape back into the same byte. So any file, even a damaged or binary one,
// survives a read, an edit of some lines and a write without losing the bytes nobody touched.
namespace tapvane::storage {

// How a file's bytes carry its text. Files in another form than code page 936 are rare but are
// read, and written back in the same form so an edit does not silently change a file's encoding.
enum class TextForm {
    Ansi,        // code page 936, no mark
    Utf8Bom,     // EF BB BF, then UTF-8
    Utf16LeBom,  // FF FE, then UTF-16 little endian
    Utf16BeBom,  // FE FF, then UTF-16 big endian
    Utf8,        // UTF-8 without a mark, as editors on Linux write it
};

// The form decodeAnsi() reads `bytes` in. A UTF-16 mark only counts when the rest is well-formed
// UTF-16 (even length, surrogates paired); otherwise the file is taken as code page 936 bytes,
// which keeps every byte.
//
// Without a mark, bytes are UTF-8 when they are well-formed UTF-8 throughout and hold at least
// one character of three or more bytes (U+0800 and up: every Chinese character, the program's
// click types, CJK punctuation). Code page 936 text is almost never like that: its two-byte
// characters rarely pair up into UTF-8 sequences, the program's own texts ("默认", "单击.左键",
// "<热键未定义>" ...) never do, so no list with a click type in code page 936 is taken for
// UTF-8, and where one does pair up, it reads as nonsense Chinese ("浣犲ソ") whose UTF-8 reading
// is the text that was meant ("你好"). Short code page 936 texts that pair up into two-byte
// UTF-8 sequences only ("小" is D0 A1, Cyrillic "С" in UTF-8) stay code page 936. Pure ASCII is
// code page 936, which reads it the same.
TextForm detectTextForm(std::string_view bytes);

// File bytes to UTF-8. Without a mark the bytes are GB18030 (a superset of GBK); the single byte
// 0x80 is the euro sign as in code page 936. Bytes below 0x80 that are not the second byte of a
// double-byte character are ASCII, NUL included. Any byte that does not decode, and any sequence
// whose character would not be encoded back to the same bytes, becomes escapes.
std::string decodeAnsi(std::string_view bytes);

// UTF-8 to code page 936 bytes. A character code page 936 cannot hold is written in its GB18030
// form instead of being lost; an escape U+DC80..U+DCFF gives back its raw byte; bytes that are
// not UTF-8 become '?' (one per maximal invalid sequence), and so does a character neither
// encoding has bytes for (a few private-use code points).
// For any bytes b without a mark, encodeAnsi(decodeAnsi(b)) == b.
std::string encodeAnsi(std::string_view utf8);

// UTF-8 to bytes in the given form, mark included. TextForm::Ansi is encodeAnsi(). In the UTF-8
// form escapes give back their raw bytes; in the UTF-16 forms, where a raw byte has no place,
// escapes and invalid UTF-8 become '?'.
std::string encodeText(std::string_view utf8, TextForm form);

// encodeText for a file that is read again with decodeAnsi; nullopt when the bytes would not be
// read in `form`: bytes that begin like a byte-order mark (the escapes of FF FE, say, at the
// start of a damaged file) and happen to be well-formed after it are taken for another form, and
// every line would read as something else.
// Two shifts of form keep a text readable where its own form would misread it: code page 936
// bytes that would be taken for UTF-8 are written as UTF-8, and a UTF-8 text without a mark
// that no longer looks like UTF-8 (its only non-ASCII characters are below U+0800) gets the
// mark; either only when the text then reads back exactly.
std::optional<std::string> encodeForFile(std::string_view utf8, TextForm form);

}  // namespace tapvane::storage
