#include "keyclick/form8.h"

#include "model/key_sequence.h"
#include "model/position_line.h"

namespace tapvane {

namespace {

std::vector<std::string> splitOnPlus(const std::string& s) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = s.find('+', start);
        if (plus == std::string::npos) {
            pieces.push_back(s.substr(start));
            return pieces;
        }
        pieces.push_back(s.substr(start, plus - start));
        start = plus + 1;
    }
}

}  // namespace

Form8::Form8(PositionList& list, std::function<void()> save,
             std::function<void(const std::string&)> tell,
             std::function<bool(const std::string&)> ask)
    : list_(list), save_(std::move(save)), tell_(std::move(tell)), ask_(std::move(ask)) {}

std::string Form8::untypableTextWarning(const std::string& entered) {
    using Kind = KeySyntaxError::Kind;
    KeySyntaxError error;
    if (parseKeySequence(typedTextToKeys(encodeTypedText(entered)), &error)) {
        return {};
    }
    const std::string quoted = "“" + error.piece + "”";
    std::string reason;
    switch (error.kind) {
        case Kind::ModifierWithoutKey:
            reason = quoted + "后面没有要按的键";
            break;
        case Kind::UnclosedBrace:
            reason = "“{”没有配对的“}”";
            break;
        case Kind::StrayBrace:
            reason = "“}”前面没有配对的“{”";
            break;
        case Kind::UnclosedGroup:
            reason = "“(”没有配对的“)”";
            break;
        case Kind::StrayParenthesis:
            reason = "“)”前面没有配对的“(”";
            break;
        case Kind::EmptyGroup:
            reason = quoted + "里没有要输入的内容";
            break;
        case Kind::UnknownKeyName:
            reason = quoted + "不是能按的键名";
            break;
        case Kind::BadRepeatCount:
            reason = quoted + "里的重复次数不对";
            break;
        case Kind::TooManyStrokes:
            reason = "按键超过 " + std::to_string(kMaxKeyStrokes) + " 个";
            break;
        case Kind::InvalidUtf8:
        case Kind::NoFault:
            reason = "文字中有无法识别的字符";
            break;
    }
    return "这段文字无法按原样输入：" + reason +
           "。点击时将不输入任何文字。\r\n"
           "要输入 + ^ % ~ ( ) { } 这些符号本身，请写成 {+} {^} {%} {~} {(} {)} {{} {}}。\r\n"
           "\r\n"
           "仍要保存吗？";
}

const std::vector<std::string>& Form8::comboEntries() {
    static const std::vector<std::string> entries = [] {
        std::vector<std::string> e{std::string(kNoHotkey)};
        for (int n = 1; n <= 10; ++n) {
            e.push_back("F" + std::to_string(n));
        }
        for (const char* k : {"PageUp", "PageDown", "End", "Home"}) {
            e.emplace_back(k);
        }
        for (char c = '0'; c <= '9'; ++c) {
            e.emplace_back(1, c);
        }
        for (char c = 'A'; c <= 'Z'; ++c) {
            e.emplace_back(1, c);
        }
        return e;
    }();
    return entries;
}

void Form8::open() {
    if (open_) {
        if (view_) {
            view_->show();
            view_->setTopmost(true);
        }
        return;
    }
    if (!list_.hasCurrent()) {
        return;
    }
    const std::size_t index = static_cast<std::size_t>(list_.current());
    lineId_ = list_.idAt(index);
    const LineFields f = parseLine(list_.line(index));

    text_ = decodeTypedText(f.text);
    x_ = f.x;
    y_ = f.y;
    positionCaption_ = "点击(" + x_ + "," + y_ + ")，使用热键";

    // The key is the last piece of the hotkey text before the trailing "+" that splitting adds:
    // "F3" -> F3, "Ctrl+F3" -> F3, "Ctrl+Shift+F3" -> F3. Other shapes leave no key chosen.
    const std::string& hotkey = f.hotkey;
    const std::vector<std::string> pieces = splitOnPlus(hotkey + "+");
    std::string key;
    if (pieces.size() == 2) {
        key = hotkey;
    } else if (pieces.size() == 3) {
        key = pieces[1];
    } else if (pieces.size() == 4) {
        key = pieces[2];
    }
    comboIndex_ = 0;
    const auto& entries = comboEntries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] == key) {
            comboIndex_ = static_cast<int>(i);
            break;
        }
    }
    shift_ = hotkey.find("Shift") != std::string::npos;
    ctrl_ = hotkey.find("Ctrl") != std::string::npos;

    open_ = true;
    if (view_) {
        view_->refresh();
        view_->show();
        view_->setTopmost(true);
    }
}

void Form8::setComboIndex(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < comboEntries().size()) {
        comboIndex_ = index;
    }
}

std::string Form8::hotkeyText() const {
    std::string modifiers;
    if (ctrl_) {
        modifiers = "Ctrl";
    }
    if (shift_) {
        modifiers = modifiers.empty() ? "Shift" : modifiers + "+Shift";
    }
    const std::string& key = comboEntries()[static_cast<std::size_t>(comboIndex_)];
    return modifiers.empty() ? key : modifiers + "+" + key;
}

void Form8::confirm() {
    if (!open_) {
        return;
    }
    if (list_.indexOf(lineId_) >= 0 && ask_) {
        const std::string warning = untypableTextWarning(text_);
        if (!warning.empty() && !ask_(warning)) {
            return;  // back to the text, to write it so that it types
        }
        if (!open_) {
            return;  // closed while the question was open (the program ended)
        }
    }
    // Looked up again: the list may have changed while the question was open.
    const int index = list_.indexOf(lineId_);
    if (index >= 0) {
        // The line is rebuilt from what it holds now, so a move, a re-capture or a click-type
        // change made while the dialog was open is kept.
        const LineFields f = parseLine(list_.line(static_cast<std::size_t>(index)));
        list_.setLine(static_cast<std::size_t>(index),
                      fullLayout(f.x, f.y, f.clickType, hotkeyText(), encodeTypedText(text_)));
        if (save_) {
            save_();
        }
        close();
        return;
    }
    // Deleted, or gone with a reload that did not bring it back as it was: nothing to rewrite,
    // but the user must not believe the hotkey and text were kept.
    close();
    if (tell_) {
        tell_("鼠标位置(" + x_ + "," + y_ + ")已不在列表中，设定的热键和输入文字没有保存。");
    }
}

void Form8::cancel() {
    close();
}

void Form8::close() {
    if (!open_) {
        return;
    }
    open_ = false;
    if (view_) {
        view_->hide();
    }
}

}  // namespace tapvane
