#include "storage/codepage.h"

#include "model/utf8.h"
#include "storage/codepage_platform.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace tapvane::storage {

namespace {

// ---------------------------------------------------------------------------------------------
// UTF-8 units as the program sees them: a character, an escape for a raw file byte, or bytes
// that are not UTF-8 at all.

enum class UnitKind { Char, Escape, Invalid };

struct Unit {
    UnitKind kind;
    std::size_t length;  // bytes taken from the input
    char32_t value;      // the code point, or for an escape the raw byte
};

constexpr char32_t kEscapeBase = 0xDC00;

unsigned char byteAt(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

// The unit starting at s[i]. Invalid input is reported one maximal ill-formed subsequence at a
// time (the longest prefix that could have started a valid character, at least one byte).
Unit nextUnit(std::string_view s, std::size_t i) {
    const unsigned char lead = byteAt(s, i);
    if (lead < 0x80) {
        return {UnitKind::Char, 1, lead};
    }
    std::size_t trail = 0;
    char32_t cp = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) {
            low = 0xA0;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return {UnitKind::Invalid, 1, 0};
    }

    if (lead == 0xED && i + 1 < s.size() && byteAt(s, i + 1) >= 0xA0) {
        // A surrogate: never a character, but U+DC80..U+DCFF is our escape for a raw byte.
        if (i + 2 < s.size()) {
            const unsigned char second = byteAt(s, i + 1);
            const unsigned char third = byteAt(s, i + 2);
            if ((second == 0xB2 || second == 0xB3) && third >= 0x80 && third <= 0xBF) {
                const char32_t escaped = 0xD000 | ((second & 0x3F) << 6) | (third & 0x3F);
                return {UnitKind::Escape, 3, escaped - kEscapeBase};
            }
        }
        return {UnitKind::Invalid, 1, 0};
    }

    for (std::size_t k = 1; k <= trail; ++k) {
        if (i + k >= s.size()) {
            return {UnitKind::Invalid, k, 0};
        }
        const unsigned char b = byteAt(s, i + k);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) {
            return {UnitKind::Invalid, k, 0};
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    return {UnitKind::Char, trail + 1, cp};
}

// Keeps a file byte that has no character: bytes below 0x80 are always ASCII, the others
// become U+DC80..U+DCFF.
void appendRawByte(std::string& out, unsigned char b) {
    if (b < 0x80) {
        out.push_back(static_cast<char>(b));
    } else {
        appendUtf8(out, kEscapeBase + b);
    }
}

void appendUtf16Unit(std::string& out, char16_t unit, bool littleEndian) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    out.push_back(littleEndian ? low : high);
    out.push_back(littleEndian ? high : low);
}

void appendUtf16(std::string& out, char32_t cp, bool littleEndian) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        appendUtf16Unit(out, static_cast<char16_t>(0xD800 + (cp >> 10)), littleEndian);
        appendUtf16Unit(out, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)), littleEndian);
    } else {
        appendUtf16Unit(out, static_cast<char16_t>(cp), littleEndian);
    }
}

// ---------------------------------------------------------------------------------------------
// Code page 936 / GB18030
//
// Each thread remembers what it has converted: the characters of the Basic Multilingual Plane
// on the way out and the double-byte characters on the way in, so a long list costs one
// platform call per distinct character instead of one per character.

struct Memo {
    enum State : std::uint8_t { Unknown, Good, NoConversion, NotRoundTrip };
    State state = Unknown;
    std::uint8_t length = 0;
    char bytes[4] = {};
};

constexpr std::size_t kLeadCount = 0xFE - 0x81 + 1;
constexpr std::size_t kTrailCount = 0xFE - 0x40 + 1;

struct Memos {
    std::vector<Memo> encoded;  // by code point below U+10000
    std::vector<Memo> decoded;  // by lead and second byte of a double-byte character
};

Memos& memos() {
    thread_local Memos instance;
    return instance;
}

bool storeIfFits(Memo& memo, std::string_view bytes) {
    if (bytes.empty() || bytes.size() > sizeof memo.bytes) {
        return false;
    }
    memo.state = Memo::Good;
    memo.length = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), memo.bytes);
    return true;
}

// One valid non-ASCII UTF-8 character to bytes: code page 936 where it can, GB18030 for the
// rest; false when neither has bytes for it.
bool encodeUncached(std::string_view oneChar, char32_t cp, std::string& out) {
    return detail::platformEncode936(oneChar, cp, out) ||
           detail::platformEncodeGb(oneChar, cp, out);
}

void encodeCharacter(std::string_view oneChar, char32_t cp, std::string& out) {
    if (cp >= 0x10000) {
        if (!encodeUncached(oneChar, cp, out)) {
            out.push_back('?');
        }
        return;
    }
    std::vector<Memo>& table = memos().encoded;
    if (table.empty()) {
        table.resize(0x10000);
    }
    Memo& memo = table[cp];
    if (memo.state == Memo::Unknown) {
        std::string bytes;
        if (!encodeUncached(oneChar, cp, bytes) || !storeIfFits(memo, bytes)) {
            memo.state = Memo::NoConversion;
        }
    }
    if (memo.state == Memo::Good) {
        out.append(memo.bytes, memo.length);
    } else {
        out.push_back('?');
    }
}

// Decodes one GB18030 character, and accepts it only if it is encoded back to the very same
// bytes, so the round trip stays exact even where GB18030 and code page 936 disagree (GB18030
// reads A2 E3 as the euro sign, which code page 936 writes as 0x80).
Memo::State decodeUncached(std::string_view bytes, std::string& utf8) {
    if (!detail::platformDecodeGb(bytes, utf8)) {
        return Memo::NoConversion;
    }
    const Unit unit = nextUnit(utf8, 0);
    if (unit.kind != UnitKind::Char || unit.length != utf8.size() || unit.value < 0x80) {
        return Memo::NotRoundTrip;
    }
    std::string back;
    encodeCharacter(utf8, unit.value, back);
    return back == bytes ? Memo::Good : Memo::NotRoundTrip;
}

Memo::State decodeCharacter(std::string_view bytes, std::string& out) {
    if (bytes.size() != 2) {
        std::string utf8;
        const Memo::State state = decodeUncached(bytes, utf8);
        if (state == Memo::Good) {
            out += utf8;
        }
        return state;
    }
    std::vector<Memo>& table = memos().decoded;
    if (table.empty()) {
        table.resize(kLeadCount * kTrailCount);
    }
    Memo& memo = table[(byteAt(bytes, 0) - 0x81) * kTrailCount + (byteAt(bytes, 1) - 0x40)];
    if (memo.state == Memo::Unknown) {
        std::string utf8;
        memo.state = decodeUncached(bytes, utf8);
        if (memo.state == Memo::Good && !storeIfFits(memo, utf8)) {
            memo.state = Memo::NotRoundTrip;
        }
    }
    if (memo.state == Memo::Good) {
        out.append(memo.bytes, memo.length);
    }
    return memo.state;
}

// Length of the GB18030 character starting at bytes[i] (not ASCII) judged by its shape, or 0
// when none can start there: 0x80, 0xFF, a second byte no character has, or cut off by the end.
std::size_t shapeLength(std::string_view bytes, std::size_t i) {
    const unsigned char lead = byteAt(bytes, i);
    if (lead < 0x81 || lead > 0xFE || i + 1 >= bytes.size()) {
        return 0;
    }
    const unsigned char second = byteAt(bytes, i + 1);
    if (second >= 0x30 && second <= 0x39) {
        if (i + 3 >= bytes.size()) {
            return 0;
        }
        const unsigned char third = byteAt(bytes, i + 2);
        const unsigned char fourth = byteAt(bytes, i + 3);
        const bool ok = third >= 0x81 && third <= 0xFE && fourth >= 0x30 && fourth <= 0x39;
        return ok ? 4 : 0;
    }
    return (second >= 0x40 && second <= 0xFE && second != 0x7F) ? 2 : 0;
}

// Code page 936 puts the euro sign at the single byte 0x80, which GB18030 does not decode.
bool euroIsByte80() {
    static const bool isByte80 = encodeAnsi("\xE2\x82\xAC") == "\x80";
    return isByte80;
}

std::string decodeGb(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = byteAt(bytes, i);
        if (lead < 0x80) {
            const std::size_t start = i;
            while (i < bytes.size() && byteAt(bytes, i) < 0x80) {
                ++i;
            }
            out.append(bytes.substr(start, i - start));
            continue;
        }
        const std::size_t length = shapeLength(bytes, i);
        const Memo::State state =
            length == 0 ? Memo::NoConversion : decodeCharacter(bytes.substr(i, length), out);
        if (state == Memo::Good) {
            i += length;
        } else if (state == Memo::NotRoundTrip) {
            // Keep every byte of it on its own; that keeps the following text in step.
            for (std::size_t k = 0; k < length; ++k) {
                appendRawByte(out, byteAt(bytes, i + k));
            }
            i += length;
        } else {
            // Nothing decodable starts here. Keep this byte alone and look again at the next,
            // which may well start a good character.
            if (lead == 0x80 && euroIsByte80()) {
                out += "\xE2\x82\xAC";
            } else {
                appendRawByte(out, lead);
            }
            ++i;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Files with a byte-order mark

constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";
constexpr std::string_view kBomUtf16Le = "\xFF\xFE";
constexpr std::string_view kBomUtf16Be = "\xFE\xFF";

char16_t utf16UnitAt(std::string_view bytes, std::size_t i, bool littleEndian) {
    const auto first = static_cast<char16_t>(byteAt(bytes, i));
    const auto second = static_cast<char16_t>(byteAt(bytes, i + 1));
    return littleEndian ? static_cast<char16_t>(first | (second << 8))
                        : static_cast<char16_t>((first << 8) | second);
}

enum class Utf16Shape { Bad, Whole, BrokenTail };

// Decodes UTF-16 without its mark. Whole: well formed. BrokenTail: well formed but for its very
// end (a last byte missing, or a surrogate without its partner as the last unit), and what comes
// before that end holds a line break, so it is a UTF-16 text cut short rather than other bytes
// that happen to follow FF FE; the bytes of the broken end are kept as they are. Bad otherwise.
Utf16Shape decodeUtf16(std::string_view body, bool littleEndian, std::string* out) {
    const std::size_t whole = body.size() - body.size() % 2;
    std::size_t tail = body.size();  // where the broken end starts
    bool lineBreak = false;
    for (std::size_t i = 0; i < whole; i += 2) {
        char32_t cp = utf16UnitAt(body, i, littleEndian);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 2 < whole) {
            const char16_t low = utf16UnitAt(body, i + 2, littleEndian);
            if (low < 0xDC00 || low > 0xDFFF) {
                return Utf16Shape::Bad;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (i + 2 < whole) {
                return Utf16Shape::Bad;
            }
            tail = i;  // the last unit, alone
            break;
        }
        lineBreak = lineBreak || cp == U'\n' || cp == U'\r';
        if (out != nullptr) {
            appendUtf8(*out, cp);
        }
    }
    if (tail == body.size() && whole == body.size()) {
        return Utf16Shape::Whole;
    }
    if (!lineBreak) {
        return Utf16Shape::Bad;
    }
    if (out != nullptr) {
        for (std::size_t i = std::min(tail, whole); i < body.size(); ++i) {
            appendRawByte(*out, byteAt(body, i));
        }
    }
    return Utf16Shape::BrokenTail;
}

std::string decodeUtf8Body(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size();) {
        const Unit unit = nextUnit(body, i);
        if (unit.kind == UnitKind::Char) {
            out.append(body.substr(i, unit.length));
        } else {
            // Not UTF-8 (an encoded surrogate included): keep the bytes as they are.
            for (std::size_t k = 0; k < unit.length; ++k) {
                appendRawByte(out, byteAt(body, i + k));
            }
        }
        i += unit.length;
    }
    return out;
}

// Well-formed UTF-8 throughout (no surrogates, so none of the escapes either) with at least
// one character of three or more bytes.
bool looksLikeUtf8(std::string_view bytes) {
    bool wide = false;
    for (std::size_t i = 0; i < bytes.size();) {
        if (byteAt(bytes, i) < 0x80) {
            ++i;
            continue;
        }
        const Unit unit = nextUnit(bytes, i);
        if (unit.kind != UnitKind::Char) {
            return false;
        }
        wide = wide || unit.length >= 3;
        i += unit.length;
    }
    return wide;
}

// How one line of a file without a mark reads, judged by its bytes alone.
enum class LineKind {
    Plain,  // ASCII only: the same in every form
    Utf8,   // UTF-8: characters of three or more bytes, and few bytes that are not UTF-8
    Other,  // code page 936
};

// A line is UTF-8 when it holds a well-formed character of three or more bytes and at most one
// in eight of its bytes above 0x7F belong to no UTF-8 character (a stray or cut-off byte in a
// UTF-8 line). Code page 936 text is almost never like that: most of its characters do not pair
// up into UTF-8 sequences at all. A line whose characters are all two-byte sequences ("默认" is
// C4 AC C8 CF) stays code page 936.
LineKind lineKind(std::string_view line) {
    std::size_t high = 0;
    std::size_t bad = 0;
    bool wide = false;
    for (std::size_t i = 0; i < line.size();) {
        if (byteAt(line, i) < 0x80) {
            ++i;
            continue;
        }
        const Unit unit = nextUnit(line, i);
        high += unit.length;
        if (unit.kind == UnitKind::Char) {
            wide = wide || unit.length >= 3;
        } else {
            bad += unit.length;  // an encoded surrogate, the escapes' own form included
        }
        i += unit.length;
    }
    if (high == 0) {
        return LineKind::Plain;
    }
    return wide && bad * 8 <= high ? LineKind::Utf8 : LineKind::Other;
}

// Calls f(line, end) for each line of `bytes` and the line break after it (CR, LF, CR LF or
// nothing at the end). Line breaks are the same bytes in UTF-8 and code page 936, and no
// character of either holds them.
template <typename F>
void forEachLine(std::string_view bytes, F&& f) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            const std::size_t breakLength =
                bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 2 : 1;
            f(bytes.substr(start, i - start), bytes.substr(i, breakLength));
            i += breakLength - 1;
            start = i + 1;
        }
    }
    if (start < bytes.size()) {
        f(bytes.substr(start), std::string_view());
    }
}

// The form of bytes without a mark, and whether their lines are in both forms.
struct Unmarked {
    TextForm form = TextForm::Ansi;
    bool mixed = false;
};

Unmarked unmarkedForm(std::string_view bytes) {
    if (looksLikeUtf8(bytes)) {
        return {TextForm::Utf8, false};
    }
    std::size_t utf8 = 0;
    std::size_t other = 0;
    forEachLine(bytes, [&](std::string_view line, std::string_view) {
        switch (lineKind(line)) {
            case LineKind::Utf8:
                ++utf8;
                break;
            case LineKind::Other:
                ++other;
                break;
            case LineKind::Plain:
                break;
        }
    });
    if (utf8 == 0) {
        return {TextForm::Ansi, false};
    }
    // Mostly UTF-8 with a line pasted from elsewhere, or the other way round: the form most
    // lines are in is the file's.
    return {utf8 >= other ? TextForm::Utf8 : TextForm::Ansi, other > 0};
}

bool hasEscape(std::string_view text) {
    return text.find("\xED\xB2") != std::string_view::npos ||
           text.find("\xED\xB3") != std::string_view::npos;
}

// The form a byte-order mark gives, when the rest fits it.
std::optional<TextForm> markedForm(std::string_view bytes) {
    if (bytes.starts_with(kBomUtf8)) {
        return TextForm::Utf8Bom;
    }
    if (bytes.starts_with(kBomUtf16Le) &&
        decodeUtf16(bytes.substr(2), true, nullptr) != Utf16Shape::Bad) {
        return TextForm::Utf16LeBom;
    }
    if (bytes.starts_with(kBomUtf16Be) &&
        decodeUtf16(bytes.substr(2), false, nullptr) != Utf16Shape::Bad) {
        return TextForm::Utf16BeBom;
    }
    return std::nullopt;
}

}  // namespace

TextForm detectTextForm(std::string_view bytes) {
    if (const std::optional<TextForm> marked = markedForm(bytes)) {
        return *marked;
    }
    return unmarkedForm(bytes).form;
}

DecodedFile decodeFile(std::string_view bytes) {
    DecodedFile result;
    const std::optional<TextForm> marked = markedForm(bytes);
    const Unmarked unmarked = marked ? Unmarked{} : unmarkedForm(bytes);
    result.form = marked.value_or(unmarked.form);
    switch (result.form) {
        case TextForm::Utf8Bom:
            result.text = decodeUtf8Body(bytes.substr(kBomUtf8.size()));
            break;
        case TextForm::Utf16LeBom:
        case TextForm::Utf16BeBom:
            result.text.reserve(bytes.size());
            result.guessed = decodeUtf16(bytes.substr(2), result.form == TextForm::Utf16LeBom,
                                         &result.text) == Utf16Shape::BrokenTail;
            break;
        case TextForm::Utf8:
        case TextForm::Ansi: {
            if (unmarked.form == TextForm::Utf8 && !unmarked.mixed) {
                // Every line is UTF-8, at most with a few stray bytes.
                result.text = decodeUtf8Body(bytes);
            } else if (unmarked.form == TextForm::Ansi && !unmarked.mixed) {
                result.text = decodeGb(bytes);
            } else {
                result.guessed = true;
                result.text.reserve(bytes.size() + bytes.size() / 2);
                forEachLine(bytes, [&](std::string_view line, std::string_view end) {
                    result.text +=
                        lineKind(line) == LineKind::Utf8 ? decodeUtf8Body(line) : decodeGb(line);
                    result.text += end;
                });
            }
            break;
        }
    }
    result.guessed = result.guessed || hasEscape(result.text);
    return result;
}

std::string decodeAnsi(std::string_view bytes) {
    return decodeFile(bytes).text;
}

std::string encodeAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        if (byteAt(utf8, i) < 0x80) {
            const std::size_t start = i;
            while (i < utf8.size() && byteAt(utf8, i) < 0x80) {
                ++i;
            }
            out.append(utf8.substr(start, i - start));
            continue;
        }
        const Unit unit = nextUnit(utf8, i);
        if (unit.kind == UnitKind::Char) {
            encodeCharacter(utf8.substr(i, unit.length), unit.value, out);
        } else {
            out.push_back(unit.kind == UnitKind::Escape ? static_cast<char>(unit.value) : '?');
        }
        i += unit.length;
    }
    return out;
}

namespace {

// encodeText, and in `reading` (when given) the text that reading the bytes in `form` gives:
// `utf8` with '?' for what the form has no bytes for.
std::string encodeWithReading(std::string_view utf8, TextForm form, std::string* reading) {
    const bool utf16 = form == TextForm::Utf16LeBom || form == TextForm::Utf16BeBom;
    const bool littleEndian = form == TextForm::Utf16LeBom;
    std::string out;
    out.reserve((utf16 ? 2 : 1) * utf8.size() + 3);
    if (form == TextForm::Utf8Bom) {
        out += kBomUtf8;
    } else if (utf16) {
        out += littleEndian ? kBomUtf16Le : kBomUtf16Be;
    }
    for (std::size_t i = 0; i < utf8.size();) {
        const Unit unit = nextUnit(utf8, i);
        const std::string_view piece = utf8.substr(i, unit.length);
        bool kept = unit.kind == UnitKind::Char || (unit.kind == UnitKind::Escape && !utf16);
        if (unit.kind == UnitKind::Char && form == TextForm::Ansi && unit.value >= 0x80) {
            const std::size_t before = out.size();
            encodeCharacter(piece, unit.value, out);
            kept = !(out.size() == before + 1 && out.back() == '?');
        } else if (utf16) {
            appendUtf16(out, kept ? unit.value : U'?', littleEndian);
        } else if (unit.kind == UnitKind::Char) {
            out.append(piece);
        } else {
            out.push_back(unit.kind == UnitKind::Escape ? static_cast<char>(unit.value) : '?');
        }
        if (reading != nullptr) {
            if (kept) {
                reading->append(piece);
            } else {
                reading->push_back('?');
            }
        }
        i += unit.length;
    }
    return out;
}

}  // namespace

std::string encodeText(std::string_view utf8, TextForm form) {
    return encodeWithReading(utf8, form, nullptr);
}

namespace {

// `utf8` written as a file read line by line in two forms: each line in `form` (code page 936
// or UTF-8) where those bytes read back as it, otherwise in the other where those do. A line
// neither gives back (raw bytes beside bytes they pair up with) is written in `form`, and
// `exact` is then false; `kept` is false when such a line would not even be read in `form`
// (its raw bytes would pair up into characters of the other).
struct LineByLine {
    std::string bytes;
    bool exact = true;
    bool kept = true;
};

LineByLine encodeLineByLine(std::string_view utf8, TextForm form) {
    const auto gbLine = [](std::string_view line) -> std::optional<std::string> {
        std::string reading;
        std::string gb = encodeWithReading(line, TextForm::Ansi, &reading);
        if (reading == line && lineKind(gb) != LineKind::Utf8 && decodeGb(gb) == line) {
            return gb;
        }
        return std::nullopt;
    };
    const auto utf8Line = [](std::string_view line) -> std::optional<std::string> {
        std::string u8 = encodeText(line, TextForm::Utf8);
        if (lineKind(u8) != LineKind::Other && decodeUtf8Body(u8) == line) {
            return u8;
        }
        return std::nullopt;
    };
    const bool gbFirst = form == TextForm::Ansi;
    LineByLine result;
    result.bytes.reserve(utf8.size());
    forEachLine(utf8, [&](std::string_view line, std::string_view end) {
        std::optional<std::string> bytes = gbFirst ? gbLine(line) : utf8Line(line);
        if (!bytes) {
            bytes = gbFirst ? utf8Line(line) : gbLine(line);
        }
        if (!bytes) {
            bytes = encodeText(line, form);
            result.exact = false;
            const LineKind kind = lineKind(*bytes);
            result.kept = result.kept && kind != (gbFirst ? LineKind::Utf8 : LineKind::Other);
        }
        result.bytes += *bytes;
        result.bytes += end;
    });
    result.exact = result.exact && decodeAnsi(result.bytes) == utf8;
    return result;
}

}  // namespace

std::optional<std::string> encodeForFile(std::string_view utf8, TextForm form) {
    // The forms to try, best first: the file's own, then the one it shifts to.
    std::vector<TextForm> forms;
    if (form == TextForm::Utf16LeBom || form == TextForm::Utf16BeBom) {
        if (hasEscape(utf8)) {
            // Raw bytes (the broken end of a UTF-16 file, say) have no place in UTF-16: UTF-8
            // with a mark keeps them, and is as plainly Unicode text.
            forms.push_back(TextForm::Utf8Bom);
        }
        forms.push_back(form);
    } else {
        forms.push_back(form);
        if (form == TextForm::Ansi) {
            forms.push_back(TextForm::Utf8);
            if (!hasEscape(utf8)) {
                // A text of characters only: with the mark it reads back whatever it begins
                // with. Raw bytes are written as they were instead (below), not behind a mark.
                forms.push_back(TextForm::Utf8Bom);
            }
        } else if (form == TextForm::Utf8) {
            forms.push_back(TextForm::Utf8Bom);
        }
    }
    // The first that reads back as the text, all of it if one does (code page 936 without
    // GB18030, as under Wine, has no bytes for an emoji; UTF-8 has).
    std::optional<std::string> lossy;
    for (const TextForm candidate : forms) {
        std::string expected;
        std::string bytes = encodeWithReading(utf8, candidate, &expected);
        if (decodeAnsi(bytes) != expected) {
            continue;
        }
        if (expected == utf8) {
            return bytes;
        }
        if (!lossy) {
            lossy = std::move(bytes);
        }
    }
    // Line by line, as a mixed file reads: a line the loader read as UTF-8 in a code page 936
    // file, say, whose code page 936 bytes would read as UTF-8 again but as other characters.
    const bool unmarked = form == TextForm::Ansi || form == TextForm::Utf8;
    LineByLine lines;
    if (unmarked) {
        lines = encodeLineByLine(utf8, form);
        if (lines.exact) {
            return std::move(lines.bytes);
        }
    }
    if (lossy) {
        return lossy;
    }
    // No form gives the text back: an escape for a raw byte now stands beside a byte it pairs
    // up with into a character. The bytes are the ones the file held, so they are written if
    // the file is still read in its own form; every other line is written so that it reads
    // back, line by line.
    if (unmarked) {
        if (lines.kept && !markedForm(lines.bytes)) {
            return std::move(lines.bytes);
        }
        return std::nullopt;
    }
    std::string bytes = encodeText(utf8, form);
    if (detectTextForm(bytes) == form) {
        return bytes;
    }
    return std::nullopt;
}

std::optional<std::string> encodeForFile(std::string_view utf8, std::string_view original) {
    if (markedForm(original)) {
        return encodeForFile(utf8, detectTextForm(original));
    }
    const Unmarked unmarked = unmarkedForm(original);
    if (!unmarked.mixed) {
        return encodeForFile(utf8, unmarked.form);
    }
    // The bytes of each line of the original by the text it reads as, in their order.
    std::map<std::string, std::deque<std::string_view>, std::less<>> bytesOf;
    forEachLine(original, [&](std::string_view line, std::string_view) {
        std::string text = lineKind(line) == LineKind::Utf8 ? decodeUtf8Body(line) : decodeGb(line);
        bytesOf[std::move(text)].push_back(line);
    });
    std::string bytes;
    std::string expected;
    forEachLine(utf8, [&](std::string_view line, std::string_view end) {
        const auto kept = bytesOf.find(line);
        if (kept != bytesOf.end() && !kept->second.empty()) {
            bytes += kept->second.front();
            kept->second.pop_front();
            expected += line;
        } else {
            bytes += encodeWithReading(line, unmarked.form, &expected);
        }
        bytes += end;
        expected += end;
    });
    if (expected == utf8 && decodeAnsi(bytes) == expected) {
        return bytes;
    }
    return encodeForFile(utf8, unmarked.form);
}

}  // namespace tapvane::storage
