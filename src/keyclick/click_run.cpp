// The click run: a hotkey's line moves the pointer, clicks as its type says and types its text.

#include "keyclick/form1.h"

#include <optional>

#include "model/key_sequence.h"
#include "model/position_line.h"

namespace tapvane {

namespace {

// The pause between the two clicks of a double click, and between the click and the typing.
constexpr int kClickWaitMs = 50;
// The click hint sound.
constexpr int kBeepHz = 223;
constexpr int kBeepMs = 10;

}  // namespace

bool Form1::mClick(const std::string& hk) {
    std::optional<platform::Point> back;
    if (options_.returnAfterClick) {
        back = platform_.pointer.readNow();
        if (!back) {
            back = platform_.pointer.position();
        }
    }
    // The first line whose hotkey field is hk; the list keeps that lookup ready, so a key
    // that is held or typed does not cost a pass over every line.
    const int found = list_.firstWithHotkey(hk);
    if (found < 0) {
        return false;
    }
    const LineFields f = parseLine(list_.line(static_cast<std::size_t>(found)));
    list_.setCurrent(found);
    list_.clearSelection();
    list_.setSelected(static_cast<std::size_t>(found), true);

    platform::Point target;
    if (!parseCoordinate(f.x, target.x) || !parseCoordinate(f.y, target.y)) {
        listChanged();
        return false;
    }
    const std::string& text = f.text;
    const std::string type = isClickType(f.clickType) ? f.clickType : std::string(kTypeDefault);

    // The click type alone decides the kind and the button; "默认" uses the default kind and
    // the default button.
    std::string_view kind = options_.kindCaption();
    std::string_view button;
    if (type != kTypeDefault) {
        const std::string_view t(type);
        kind = t.substr(0, t.find('.'));
        button = t.substr(t.find('.') + 1);
    }

    // The list box is told of the selected line once the run is over: the window cannot show
    // anything before that anyway, and updating the view first would only put off the click
    // and keep a processor from the program that receives it.
    // The hand that pressed Ctrl+F3 may still be on Ctrl: the click and the text reach the
    // target without it, and it is pressed again afterwards if it is still held.
    platform_.sender.releaseHeldModifiers();
    platform_.pointer.moveTo(target);
    if (kind == kSingle) {
        singleClick(button);
    } else {
        DoubleClick(button);
    }
    SendKeysToCPos(text);
    if (back) {
        platform_.pointer.moveTo(*back);
    }
    platform_.sender.restoreHeldModifiers();
    listChanged();
    return true;
}

void Form1::singleClick(std::string_view cmlr) {
    const std::string_view button = cmlr.empty() ? options_.buttonCaption() : cmlr;
    if (button == kLeft) {
        leftClick();
    } else {
        rightClick();
    }
}

void Form1::DoubleClick(std::string_view cmlr) {
    singleClick(cmlr);
    platform_.clock.sleep(kClickWaitMs);
    singleClick(cmlr);
}

void Form1::leftClick() {
    platform_.pointer.press(platform::Button::Left);
    platform_.pointer.release(platform::Button::Left);
    if (options_.clickHintSound) {
        platform_.sound.beep(kBeepHz, kBeepMs);
    }
}

void Form1::rightClick() {
    platform_.pointer.press(platform::Button::Right);
    platform_.pointer.release(platform::Button::Right);
    if (options_.clickHintSound) {
        platform_.sound.beep(kBeepHz, kBeepMs);
    }
}

void Form1::SendKeysToCPos(const std::string& skey) {
    platform_.clock.sleep(kClickWaitMs);
    const std::string keys = typedTextToKeys(skey);
    // A text that is not valid key-sending syntax types nothing at all, and the label, which
    // shows what was sent, then shows nothing either.
    std::string sent;
    if (!keys.empty()) {
        if (const auto strokes = parseKeySequence(keys)) {
            if (!strokes->empty()) {
                platform_.sender.send(*strokes);
            }
            sent = keys;
        }
    }
    sentKeysText_ = sent;
    refresh();
}

}  // namespace tapvane
