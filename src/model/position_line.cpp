/*
 * Turns position lines into fields and back. Text comes in through collapseBlanks and splitLine,
 * LineFields::of gives the pieces their roles, and the layout functions write them out again;
 * changeCMLine and reloadLine run that whole round for one line. Blanks separate fields, so typed
 * text has to pass through encodeTypedText before it goes into a layout, and through
 * decodeTypedText or typedTextToKeys after it is taken out.
 */
#include "model/position_line.h"

#include <charconv>
#include <iterator>
#include <limits>

namespace tapvane {

namespace {

// Right-aligns s in `width` columns; a value wider than the column is kept whole.
std::string rightAlign(std::string_view s, std::size_t width) {
    const std::size_t n = charCount(s);
    std::string out;
    if (n < width) {
        out.assign(width - n, ' ');
    }
    out.append(s);
    return out;
}

// One left-to-right pass replacing every run of `run` blanks by one blank (non-overlapping).
std::string replaceBlankRuns(const std::string& s, std::size_t run) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t blanks = 0;
        while (blanks < run && i + blanks < s.size() && s[i + blanks] == ' ') {
            ++blanks;
        }
        if (blanks == run) {
            // The blank written here is not counted again in this pass: with run 3, five blanks
            // give one plus the two left over, so three.
            out.push_back(' ');
            i += run;
        } else if (blanks > 0) {
            out.append(blanks, ' ');
            i += blanks;
        } else {
            out.push_back(s[i]);
            ++i;
        }
    }
    return out;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = s.find(from, pos);
        if (hit == std::string_view::npos) {
            out.append(s.substr(pos));
            return out;
        }
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        // Goes on after the match in the source, so inserted text is never searched again. An
        // empty `from` would match at pos without moving it, so callers must pass a non-empty one.
        pos = hit + from.size();
    }
}

}  // namespace

std::size_t charCount(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) {
        // Bytes of the form 10xxxxxx continue a code point, so only the others count: "默认" is six
        // bytes but counts as 2.
        if ((c & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

std::string trimBlanks(std::string_view s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = s.find_last_not_of(' ');
    return std::string(s.substr(first, last - first + 1));
}

std::string R4(std::string_view s) {
    return rightAlign(s, 4);
}
std::string R5(std::string_view s) {
    return rightAlign(s, 5);
}

std::string collapseBlanks(std::string_view line) {
    std::string s = trimBlanks(line);
    // The order of the passes decides the result. Nine blanks become five (one for the first five,
    // four kept), then three, then two; four blanks become two, then one.
    s = replaceBlankRuns(s, 5);
    s = replaceBlankRuns(s, 3);
    return replaceBlankRuns(s, 2);
}

std::vector<std::string> splitLine(std::string_view line) {
    const std::string s = collapseBlanks(line);
    std::vector<std::string> fields;
    if (s.empty()) {
        return fields;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t blank = s.find(' ', start);
        if (blank == std::string::npos) {
            fields.push_back(s.substr(start));
            return fields;
        }
        // Two blanks in a row give an empty field between them; the trimming done earlier rules
        // out an empty first or last one.
        fields.push_back(s.substr(start, blank - start));
        start = blank + 1;
    }
}

std::string typedTextField(const std::vector<std::string>& fields) {
    return fields.size() == 5 ? fields[4] : std::string();
}

LineFields LineFields::of(std::vector<std::string> fields) {
    LineFields f;
    f.count = fields.size();
    f.text = typedTextField(fields);
    // Only four fields have a target here. With six fields f.text is empty and the last two show
    // up in count alone.
    std::string* named[] = {&f.x, &f.y, &f.clickType, &f.hotkey};
    for (std::size_t i = 0; i < fields.size() && i < std::size(named); ++i) {
        *named[i] = std::move(fields[i]);
    }
    return f;
}

LineFields parseLine(std::string_view line) {
    return LineFields::of(splitLine(line));
}

std::string getInterview(std::string& ln, int po) {
    // splitLine collapses this text a second time, so field numbers can differ from splitting the
    // line directly: nine blanks are two in ln but one when it is split.
    ln = collapseBlanks(ln);
    const std::vector<std::string> fields = splitLine(ln);
    if (po < 0 || static_cast<std::size_t>(po) >= fields.size()) {
        return {};
    }
    return fields[static_cast<std::size_t>(po)];
}

bool isClickType(std::string_view type) {
    for (std::string_view t : kClickTypes) {
        if (t == type) {
            return true;
        }
    }
    return false;
}

std::string nextClickType(std::string_view type) {
    for (std::size_t i = 0; i < kClickTypes.size(); ++i) {
        if (kClickTypes[i] == type) {
            // The remainder wraps the cycle: index 4, the last type, leads to (4 + 1) % 5 = 0,
            // kTypeDefault.
            return std::string(kClickTypes[(i + 1) % kClickTypes.size()]);
        }
    }
    return {};
}

namespace {

// "   " + R5(type) + "  " + hotkey [+ " " + text]: the part every layout ends with.
void appendTypeAndHotkey(std::string& out, std::string_view type, std::string_view hotkey) {
    out += "   ";
    out += R5(type);
    out += "  ";
    out += hotkey;
}

}  // namespace

std::string fullLayout(std::string_view x, std::string_view y, std::string_view type,
                       std::string_view hotkey, std::string_view text) {
    std::string out = R4(x) + ' ' + R4(y);
    appendTypeAndHotkey(out, type, hotkey);
    out += ' ';
    out += text;
    return out;
}

std::string newPositionLayout(std::string_view x, std::string_view y) {
    std::string out = R4(x) + ' ' + R4(y);
    appendTypeAndHotkey(out, kTypeDefault, kNoHotkey);
    return out;
}

std::string compactLayout(std::string_view x, std::string_view y, std::string_view type,
                          std::string_view hotkey, std::string_view text) {
    std::string out = ' ' + trimBlanks(x) + "  " + trimBlanks(y);
    appendTypeAndHotkey(out, type, hotkey);
    out += ' ';
    out += text;
    return out;
}

std::string FormatPo(std::string_view positionText) {
    const std::size_t blank = positionText.find(' ');
    if (blank == std::string_view::npos) {
        return newPositionLayout(positionText, "");
    }
    std::string_view y = positionText.substr(blank + 1);
    // find gives npos when no second blank follows, and substr then keeps the rest; "12 34 5"
    // gives y "34".
    y = y.substr(0, y.find(' '));
    return newPositionLayout(positionText.substr(0, blank), y);
}

std::string changeCMLine(std::string_view line) {
    const LineFields f = parseLine(line);
    if (f.count < 4) {
        return std::string(line);
    }
    return compactLayout(f.x, f.y, nextClickType(f.clickType), f.hotkey, f.text);
}

ReloadedLine reloadLine(std::string_view line, std::string_view defaultButton) {
    ReloadedLine result;
    if (trimBlanks(line).empty()) {
        return result;
    }
    std::vector<std::string> split = splitLine(line);
    // A blank run the three passes leave at two blanks (nine blanks, for one) splits off an
    // empty field. Written again it would be no field at all and move every later field one
    // place on at the next load, so it is read as if it were not there.
    std::erase_if(split, [](const std::string& field) { return field.empty(); });
    const LineFields f = LineFields::of(std::move(split));
    if (f.count < 3) {
        result.kind = ReloadedLine::Kind::Bad;
        return result;
    }
    std::string type = isClickType(f.clickType) ? f.clickType : std::string(kTypeDefault);
    // The bare kinds are not in kClickTypes, so type holds the default until it is replaced here.
    // altered stays false, since the button is added and nothing is dropped.
    if (f.clickType == kSingle || f.clickType == kDouble) {
        type = f.clickType + "." + std::string(defaultButton);
    } else if (!isClickType(f.clickType)) {
        result.altered = true;
    }
    if (f.count > 5) {
        // Six fields make typedTextField return nothing, so the fifth is lost along with the
        // sixth.
        result.altered = true;
    }
    const std::string hotkey = f.count > 3 ? f.hotkey : std::string(kNoHotkey);
    result.kind = ReloadedLine::Kind::Line;
    result.text = fullLayout(f.x, f.y, type, hotkey, f.text);
    return result;
}

std::string encodeTypedText(std::string_view entered) {
    // CR LF must go first: if the lone CR were replaced before it, one line break would become two
    // LF and so two Enter markers.
    std::string lines = replaceAll(entered, "\r\n", "\n");
    lines = replaceAll(lines, "\r", "\n");
    lines = replaceAll(lines, "\n", kEnterMarker);
    return replaceAll(lines, " ", kSpaceMarker);
}

std::string decodeTypedText(std::string_view stored) {
    // A line break comes back as CR LF even when it was entered as a lone LF or CR.
    return replaceAll(replaceAll(stored, kEnterMarker, "\r\n"), kSpaceMarker, " ");
}

std::string typedTextToKeys(std::string_view stored) {
    return replaceAll(replaceAll(stored, kEnterMarker, "~"), kSpaceMarker, " ");
}

std::string hotkeyName(bool ctrl, bool shift, std::string_view keyName) {
    std::string name;
    if (ctrl && shift) {
        name = kCtrlShiftPrefix;
    } else if (ctrl) {
        name = kCtrlPrefix;
    } else if (shift) {
        name = kShiftPrefix;
    }
    name += keyName;
    return name;
}

// value is written only on success, so a caller's earlier number survives a false return.
bool parseCoordinate(std::string_view text, int& value) {
    if (text.empty() || text.front() == '+') {
        return false;
    }
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character that is no digit, so "12a" fails on end. 2147483648
    // fits v but not int and fails the range test.
    if (ec != std::errc() || end != text.data() + text.size() ||
        v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

}  // namespace tapvane
