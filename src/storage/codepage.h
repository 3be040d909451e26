#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text files on disk and the UTF-8 text the program works with.
//
// Files are written the way existing Windows installations write them: code page 936 (GBK)
// without a byte-order mark. Reading is lossless: a byte that does not decode is kept as an
// escape character U+DC80..U+DCFF (the byte plus U+DC00, in UTF-8 form ED B2 80 .. ED B3 BF), and
// encoding turns that escape back into the same byte (in every form but UTF-16). So any file,
// even a damaged or binary one, survives a read, an edit of some lines and a write without
// losing the bytes nobody touched; only a file whose lines were in two forms comes back in one,
// each line with the same text.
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

// The form decodeAnsi() reads `bytes` in. A UTF-16 mark counts when the rest is well-formed
// UTF-16 (even length, surrogates paired), or is so but for its very end (a last byte missing,
// or a surrogate without its partner as the last unit) and holds a line break before that end: a
// UTF-16 text cut short. Otherwise the mark is taken as the code page 936 bytes it is, which
// keeps every byte (FF FE followed by ASCII text of odd length is such a file).
//
// Without a mark, bytes are UTF-8 when they are well-formed UTF-8 throughout and hold at least
// one character of three or more bytes (U+0800 and up: every Chinese character, the program's
// click types, CJK punctuation). Code page 936 text is almost never like that: its two-byte
// characters rarely pair up into UTF-8 sequences, the program's own texts ("单击.左键",
// "<热键未定义>" ...) never do, and where they do pair up ("浣犲ソ"), the UTF-8 reading is the
// text that was meant ("你好"). Short code page 936 texts that pair up into two-byte UTF-8
// sequences only ("小" is D0 A1, Cyrillic "С" in UTF-8; "默认" is C4 AC C8 CF) stay code page 936.
// Pure ASCII is code page 936, which reads it the same.
//
// Bytes that are neither decide line by line (lines end at CR, LF or CR LF, which are the same
// bytes in both forms): a line holding a UTF-8 character of three or more bytes, with at most one
// in eight of its bytes above 0x7F outside UTF-8 characters, is UTF-8 (a UTF-8 line with a stray
// or cut-off byte); every other line is code page 936. So a UTF-8 list with one bad byte, or with
// one line pasted from a code page 936 file, keeps its lines, and a code page 936 file none of
// whose lines is UTF-8 reads exactly as code page 936. The file's form is the one most of its
// lines with other than ASCII are in (UTF-8 on a tie).
TextForm detectTextForm(std::string_view bytes);

// A file's text as decodeAnsi() reads it, the form it is in, and whether reading it took a
// guess: its lines were in both forms without a mark, some of its bytes decode in no form and
// are kept as escapes, or it is UTF-16 cut short. Such a file may be written back in other bytes
// than it had, so its original is worth keeping.
struct DecodedFile {
    std::string text;
    TextForm form = TextForm::Ansi;
    bool guessed = false;
};
DecodedFile decodeFile(std::string_view bytes);

// File bytes to UTF-8, in the form detectTextForm() finds, each line of bytes without a mark in
// the form it is judged to be in. Code page 936 bytes are read as GB18030 (a superset of GBK);
// the single byte 0x80 is the euro sign as in code page 936. Bytes below 0x80 that are not the
// second byte of a double-byte character are ASCII, NUL included. Any byte that does not decode,
// and any sequence whose character would not be encoded back to the same bytes, becomes escapes;
// so do the bytes of a UTF-16 file's broken end and the bytes of a UTF-8 line that are not UTF-8.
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

// encodeText for a file that is read again with decodeAnsi, checked by reading the bytes back
// (line by line, as decodeAnsi does): they must give the text again, each character the form has
// bytes for and each escape.
// Shifts of form keep a text readable where its own form would misread it: code page 936 bytes
// that would be taken for UTF-8 are written as UTF-8, with the mark when without it the text
// would not read back and holds no raw bytes (it begins with U+FEFF, say); a UTF-8 text
// without a mark that would not read as UTF-8 throughout (its only non-ASCII characters are
// below U+0800, or a line pasted from code page 936 holds raw bytes) gets the mark; a UTF-16
// text holding escapes (the bytes of a broken end) is written as UTF-8 with a mark, which keeps
// them. Each only when the text then reads back exactly. So a file read line by line in two
// forms comes back in one, or, when no one form gives it back (raw bytes kept from its lines),
// line by line again: each line in code page 936 where it reads back so, otherwise in UTF-8.
// A form that gives back every character is taken before one that lacks some (without
// GB18030, as under Wine, code page 936 has no bytes for an emoji; UTF-8 has), which then
// become '?'.
// When no form gives the text back (an escape now beside a byte it pairs up with into a
// character), the bytes in `form` are written if they are still read in `form`; nullopt when
// they are not: bytes that begin like a byte-order mark (the escapes of FF FE, say, at the start
// of a damaged file) and happen to be UTF-16 after it are taken for another form, and every line
// would read as something else.
std::optional<std::string> encodeForFile(std::string_view utf8, TextForm form);

// encodeForFile for a file that held `original`, in its form. Where the original was read line
// by line in two forms, a line of `utf8` that one of its lines read as is written as that line's
// bytes, and new lines in the file's form, so an edit of one key of a settings file leaves
// every other line's bytes as they were. Otherwise, or when the bytes so made would not read
// back as the text, as encodeForFile(utf8, detectTextForm(original)).
std::optional<std::string> encodeForFile(std::string_view utf8, std::string_view original);

}  // namespace tapvane::storage
