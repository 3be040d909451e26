// The per-position dialog: the input is one list line whose hotkey field may hold anything.
//
//  - opening the dialog on the line and confirming it unchanged writes a line that splits back
//    into the line's x, y and click type, the hotkey text the dialog shows, and the typed text;
//  - the modifier boxes are ticked exactly when the hotkey names the modifier;
//  - a hotkey the dialog itself can make (no, one or both modifiers and one of its keys) comes
//    back unchanged, with its key chosen in the list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "keyclick/form8.h"
#include "model/position_line.h"
#include "storage/codepage.h"

namespace {

using namespace tapvane;

std::string field(const std::vector<std::string>& f, std::size_t i, std::string_view fallback) {
    return i < f.size() && !f[i].empty() ? f[i] : std::string(fallback);
}

// Opens the dialog on `line`, confirms it unchanged and returns the line written.
std::string confirmUnchanged(Form8& dialog, PositionList& list, const std::string& line) {
    list.clear();
    list.append(line);
    list.setCurrent(0);
    dialog.open();
    FUZZ_CHECK(dialog.isOpen(), "the dialog opens on the current line");
    dialog.confirm();
    FUZZ_CHECK(!dialog.isOpen(), "confirming closes the dialog");
    return list.line(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = storage::decodeAnsi(fuzz::asText(data, size));
    const std::vector<std::string> lines = fuzz::splitLines(text);
    const std::vector<std::string> f = splitLine(lines.empty() ? std::string() : lines[0]);

    const std::string x = field(f, 0, "10");
    const std::string y = field(f, 1, "20");
    const std::string type = field(f, 2, kTypeDefault);
    const std::string hotkey = field(f, 3, kNoHotkey);
    const std::string typed = f.size() == 5 ? f[4] : std::string();

    PositionList list;
    int saves = 0;
    Form8 dialog(list, [&] { ++saves; });

    const std::string written =
        confirmUnchanged(dialog, list, fullLayout(x, y, type, hotkey, typed));
    FUZZ_CHECK(saves == 1, "confirming saves once");
    FUZZ_CHECK(dialog.ctrl() == (hotkey.find("Ctrl") != std::string::npos),
               "Ctrl is ticked exactly when the hotkey names it");
    FUZZ_CHECK(dialog.shift() == (hotkey.find("Shift") != std::string::npos),
               "Shift is ticked exactly when the hotkey names it");
    std::vector<std::string> expected = {x, y, type, dialog.hotkeyText()};
    if (!typed.empty()) {
        expected.push_back(typed);
    }
    FUZZ_CHECK(splitLine(written) == expected,
               "the confirmed line splits into the line's fields and the dialog's hotkey");

    // A hotkey the dialog can make itself, picked by the input.
    const auto& entries = Form8::comboEntries();
    const std::size_t pick = size == 0 ? 0 : data[size - 1];
    const bool ctrl = (pick & 1) != 0;
    const bool shift = (pick & 2) != 0;
    const std::size_t entry = (pick >> 2) % entries.size();
    const std::string own = hotkeyName(ctrl, shift, entries[entry]);
    const std::string ownWritten =
        confirmUnchanged(dialog, list, fullLayout(x, y, type, own, typed));
    FUZZ_CHECK(dialog.ctrl() == ctrl && dialog.shift() == shift, "its modifiers are read back");
    FUZZ_CHECK(dialog.comboIndex() == static_cast<int>(entry), "its key is chosen in the list");
    expected[3] = own;
    FUZZ_CHECK(splitLine(ownWritten) == expected, "a hotkey the dialog makes comes back unchanged");
    return 0;
}
