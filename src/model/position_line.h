#pragma once

// One recorded click position is one line of text: x, y, click type, hotkey and an optional
// typed text, separated by blanks. The list keeps the lines as text: every reader splits the
// line again with splitLine (parseLine names the fields it gives) and every writer emits one of
// the three layouts below.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tapvane {

// Click-type vocabulary, in the order the type cycle steps through it.
inline constexpr std::string_view kTypeDefault = "默认";
inline constexpr std::string_view kTypeSingleLeft = "单击.左键";
inline constexpr std::string_view kTypeDoubleLeft = "双击.左键";
inline constexpr std::string_view kTypeSingleRight = "单击.右键";
inline constexpr std::string_view kTypeDoubleRight = "双击.右键";
inline constexpr std::array<std::string_view, 5> kClickTypes = {
    kTypeDefault, kTypeSingleLeft, kTypeDoubleLeft, kTypeSingleRight, kTypeDoubleRight};

// Click kinds and buttons as the two default-click labels show them.
inline constexpr std::string_view kSingle = "单击";
inline constexpr std::string_view kDouble = "双击";
inline constexpr std::string_view kLeft = "左键";
inline constexpr std::string_view kRight = "右键";

// Hotkey field of a position without a hotkey.
inline constexpr std::string_view kNoHotkey = "<热键未定义>";

// Modifier prefixes of hotkey names.
inline constexpr std::string_view kCtrlShiftPrefix = "Ctrl+Shift+";
inline constexpr std::string_view kCtrlPrefix = "Ctrl+";
inline constexpr std::string_view kShiftPrefix = "Shift+";

// Markers that keep line breaks and blanks out of the typed-text field.
inline constexpr std::string_view kEnterMarker = "`{Enter`}";
inline constexpr std::string_view kSpaceMarker = "`{Space`}";

// Number of code points of a UTF-8 text (what the layouts count as characters).
std::size_t charCount(std::string_view utf8);

// Removes leading and trailing blanks (U+0020 only; tabs and other spaces are field content).
std::string trimBlanks(std::string_view s);

// Right-aligns s in four (R4) or five (R5) columns with leading blanks. A longer value is kept
// whole (the field widens) so that a coordinate such as -1920 or 12345 is never cut.
std::string R4(std::string_view s);
std::string R5(std::string_view s);

// The line with its outer blanks removed and its blank runs collapsed by the parse rule's
// three passes (five blanks, then three, then two, each to one blank).
std::string collapseBlanks(std::string_view line);

// The parse rule used by every reader: collapseBlanks, then split at every single blank.
// An empty (or all-blank) line yields no fields.
std::vector<std::string> splitLine(std::string_view line);

// Field 4 is the typed text only when the split yields exactly five fields.
std::string typedTextField(const std::vector<std::string>& fields);

// The fields of a line by their role, as splitLine gives them. A field the line does not have
// is empty; `count` says how many fields the split gave.
struct LineFields {
    std::string x;
    std::string y;
    std::string clickType;
    std::string hotkey;
    std::string text;  // the typed text in its stored form: see typedTextField
    std::size_t count = 0;

    // Names the fields of a split line.
    static LineFields of(std::vector<std::string> fields);
};

// The fields of a line: splitLine, named.
LineFields parseLine(std::string_view line);

// Field po of the line; ln is left holding the collapsed text. Out of range gives "".
std::string getInterview(std::string& ln, int po);

bool isClickType(std::string_view type);
// The next type of the cycle; an unrecognised type gives "".
std::string nextClickType(std::string_view type);

// The three layouts.
std::string fullLayout(std::string_view x, std::string_view y, std::string_view type,
                       std::string_view hotkey, std::string_view text);
std::string newPositionLayout(std::string_view x, std::string_view y);
std::string compactLayout(std::string_view x, std::string_view y, std::string_view type,
                          std::string_view hotkey, std::string_view text);

// The new-position line for a sampled cursor position text "x y".
std::string FormatPo(std::string_view positionText);

// The line-level step of the click-type cycle: the line rewritten in the compact layout with
// the next click type. A line without the four fields it needs is returned unchanged.
std::string changeCMLine(std::string_view line);

// What the list loader makes of one stored line.
struct ReloadedLine {
    enum class Kind { Blank, Bad, Line };
    Kind kind = Kind::Blank;
    std::string text;  // the line in the full layout when kind is Line
    // Set when rebuilding lost something the stored line held: fields past the fifth, or a
    // click type that is not one of the known texts.
    bool altered = false;
};
// Rebuilds a stored line in the full layout. A bare "单击" or "双击" type gets the default
// button appended ("单击.右键" with a right default button); an unknown type becomes "默认".
// Blank lines are Blank; lines with fewer than three fields are Bad. Empty fields (left by a
// blank run the parse rule does not collapse to one blank) are skipped, so a rebuilt line
// always loads again as itself.
ReloadedLine reloadLine(std::string_view line, std::string_view defaultButton);

// Typed text as entered (line breaks as CR LF) <-> its stored form without blanks.
// A lone LF or CR counts as a line break too, so no line break ever reaches the list file.
std::string encodeTypedText(std::string_view entered);
std::string decodeTypedText(std::string_view stored);  // markers back to CR LF and blanks
// The stored form turned into key-sending syntax: the Enter marker becomes "~", the Space
// marker a blank.
std::string typedTextToKeys(std::string_view stored);

// Composes a hotkey name from the modifier state and a key name.
std::string hotkeyName(bool ctrl, bool shift, std::string_view keyName);

// Parses a whole decimal integer coordinate (optional minus sign); false for anything else,
// including values outside the int range.
bool parseCoordinate(std::string_view text, int& value);

}  // namespace tapvane
