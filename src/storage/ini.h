#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "storage/files.h"

// INI profile files, read and written with the observable rules of the Windows profile
// functions (GetPrivateProfileStringA / WritePrivateProfileStringA) that earlier versions used:
//
//  - "[Section]" lines open a section, "key=value" lines (split at the first "=") hold values.
//    Section and key names match without regard to ASCII case; blanks and tabs around section
//    names, key names and values do not count. A value in a matching pair of single or double
//    quotes is read without them.
//  - Lines starting with ";" are comments and never keys. Lines without "=" and keys before the
//    first section are never found, but are kept. Of duplicate sections only the first is used,
//    and of duplicate keys in it only the first.
//  - Lines end in CR LF, LF or CR; the last one may have no end at all.
//  - A missing file, section or key reads as an empty string.
//
// Writing keeps every other line as it was, in its place, and ends every line in CR LF.
namespace tapvane::storage {

// Values are read back at most this many characters long, as through the fixed buffer the
// profile functions were called with.
inline constexpr std::size_t kMaxIniValueLength = 327679;

// The value of `key` in `section` of the INI text, without NUL characters and cut to
// kMaxIniValueLength characters; empty when there is none.
std::string iniGet(std::string_view text, std::string_view section, std::string_view key);

// The INI text with `key` in `section` set to `value`. An existing key's line becomes
// "key=value" (the key keeps its spelling); a new key goes after the last non-blank line of its
// section; a new section goes at the end. nullopt, and nothing to write, when the names or the
// value cannot be written: an empty section or key, a CR or LF anywhere (it would make lines of
// its own), a key with "=" or starting with "[" or ";", a section with "]".
std::optional<std::string> iniSet(std::string_view text, std::string_view section,
                                  std::string_view key, std::string_view value);

// Whether writing the `keys` of `section` into a file that holds `bytes`, as WriteIniKey and
// writeOptions write them, keeps every other byte the file holds: its text comes back in its
// own form, and every line but those keys' lines ends in CR LF, as the writer ends each line.
// A file the writer would refuse to write is kept (nothing is written to it).
bool iniRewriteKeeps(std::string_view bytes, std::string_view section,
                     std::initializer_list<std::string_view> keys);

// Before a file's first rewrite: when writing the `keys` of `section` would not keep the rest of
// it (iniRewriteKeeps), its bytes are kept beside it (keepCopy). `needed` says whether a copy
// was called for; the copy's path is empty when it was but none could be made.
struct IniCopy {
    bool needed = false;
    KeptCopy copy;
};
IniCopy keepIniBeforeRewrite(const std::string& file, std::string_view section,
                             std::initializer_list<std::string_view> keys);

// iniGet on the file, decoded from code page 936.
std::string ReadIniKey(const std::string& section, const std::string& key, const std::string& file);

// iniSet on the file (created if missing), encoded back in the file's own form and replaced
// atomically. Non-zero on success; 0 when the write is refused (also when the file's own form
// could not hold the result, see encodeForFile) or fails, and then the file is as it was. A
// file the rewrite would change elsewhere than in the key's line is first kept beside it
// (keepIniBeforeRewrite); when no copy can be made, it is not written.
int WriteIniKey(const std::string& section, const std::string& key, const std::string& value,
                const std::string& file);

}  // namespace tapvane::storage
