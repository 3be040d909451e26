/*
 * Edits one position's hotkey and text for the Form8 presenter. Each change of a control is passed
 * on as it happens, and Confirm passes all of them once more before form8.confirm(). In the other
 * direction draw() writes the presenter's values into the controls, with the drawing flag set so
 * that onCommand() ignores what this raises. create() fills the key list before the first draw(),
 * because the key is known to both sides only by its index.
 */
#include <windows.h>

#include <commctrl.h>

#include "keyclick/form8.h"
#include "keyclick/form8_captions.h"
#include "platform/win32/win32_internal.h"
#include "ui/win32/dialogs/dialog_host.h"
#include "ui/win32/dialogs/dialog_ids.h"
#include "ui/win32/dialogs/dialogs.h"

namespace tapvane::win32ui {

using platform::win32::narrow;
using platform::win32::widen;
namespace id = ids::form8;

namespace {

// The height of 320 given to the key list covers its dropped part too, which is why it reaches
// beyond the 300 of the window.
detail::Frame positionFrame() {
    using namespace detail;
    Frame f{form8_captions::kCaption, 360, 300, false, {}};
    f.controls = {
        groupBox(id::kKeyFrame, form8_captions::kKeyFrame, {8, 6, 344, 80}),
        label(id::kPositionLabel, "", {18, 26, 324, 18}),
        checkBox(id::kCheckC1, "Ctrl", {18, 50, 54, 22}),
        label(id::kPlus1, "+", {74, 53, 10, 18}),
        checkBox(id::kCheckS1, "Shift", {88, 50, 58, 22}),
        label(id::kPlus2, "+", {148, 53, 10, 18}),
        dropDownList(id::kComboB, {162, 50, 180, 320}),
        groupBox(id::kTextFrame, form8_captions::kTextFrame, {8, 92, 344, 164}),
        textEdit(id::kTextSkey, {18, 112, 324, 112}),
        label(id::kTextHint, form8_captions::kTextHint, {18, 230, 324, 18}),
        button(id::kOkButton, form8_captions::kConfirm, {188, 266, 78, 26}, true),
        button(id::kCancelButton, form8_captions::kCancel, {274, 266, 78, 26}),
    };
    return f;
}

}  // namespace

struct PositionDialog::Impl final : detail::DialogHost {
    explicit Impl(Form8& presenter) : form8(presenter) {}

    Form8& form8;
    // True only while draw() writes to the controls; without it the presenter's own values could
    // come back to it as the user's input, some of them before all controls are filled.
    bool drawing = false;

    std::string enteredText() const { return narrow(detail::withCrLf(wideText(id::kTextSkey))); }
    // CB_GETCURSEL gives CB_ERR, -1, when nothing is selected, and that goes to the presenter as
    // it is.
    int comboIndex() const {
        return static_cast<int>(SendMessageW(item(id::kComboB), CB_GETCURSEL, 0, 0));
    }

    // What the controls show now, so that Confirm stores exactly that.
    void passControlsIn() {
        form8.setCtrl(checked(id::kCheckC1));
        form8.setShift(checked(id::kCheckS1));
        form8.setComboIndex(comboIndex());
        form8.setText(enteredText());
    }

    void onCommand(int control, int code) override {
        if (drawing) {
            return;
        }
        // Controls send other notifications through here as well, such as focus changes, so each
        // case tests the code before it acts.
        switch (control) {
            case id::kCheckC1:
                if (code == BN_CLICKED) {
                    form8.setCtrl(checked(id::kCheckC1));
                }
                break;
            case id::kCheckS1:
                if (code == BN_CLICKED) {
                    form8.setShift(checked(id::kCheckS1));
                }
                break;
            case id::kComboB:
                if (code == CBN_SELCHANGE) {
                    form8.setComboIndex(comboIndex());
                }
                break;
            case id::kTextSkey:
                if (code == EN_CHANGE) {
                    form8.setText(enteredText());
                }
                break;
            case id::kOkButton:
                if (code == BN_CLICKED) {
                    // The values must be in the presenter before confirm() is called.
                    passControlsIn();
                    form8.confirm();
                }
                break;
            case id::kCancelButton:
                if (code == BN_CLICKED) {
                    form8.cancel();
                }
                break;
            default:
                break;
        }
    }
    // The close box cancels. Esc does not: it is also the program's global key that hides the
    // main window, and one press would throw away the hotkey and text entered so far.
    void onClose() override { form8.cancel(); }
    bool closesOnEscape() const override { return false; }
    Look look(int control) const override {
        Look l;
        if (control == id::kTextHint) {
            l.text = RGB(0xd0, 0x00, 0x00);
        }
        return l;
    }
    int initialFocus() const override { return id::kComboB; }

    void draw() override {
        drawing = true;
        setText(id::kPositionLabel, form8.positionCaption());
        setChecked(id::kCheckC1, form8.ctrl());
        setChecked(id::kCheckS1, form8.shift());
        // An index of -1 clears the selection.
        SendMessageW(item(id::kComboB), CB_SETCURSEL, static_cast<WPARAM>(form8.comboIndex()), 0);
        const std::wstring text = detail::withCrLf(widen(form8.text()));
        // Setting the text moves the caret and drops the selection, so a redraw with equal text
        // leaves the edit alone and the user can go on typing. Both sides are compared with CR LF
        // line breaks.
        if (wideText(id::kTextSkey) != text) {
            setWideText(id::kTextSkey, text);
            const HWND edit = item(id::kTextSkey);
            // Equal start and end select nothing and put the caret after the last character. CR
            // and LF count as one each, in the string as in the edit: "a", CR, LF, "b" gives 4.
            SendMessageW(edit, EM_SETSEL, text.size(), text.size());
            SendMessageW(edit, EM_SCROLLCARET, 0, 0);
        }
        drawing = false;
    }
};

PositionDialog::PositionDialog(Form8& presenter) : DialogView(std::make_unique<Impl>(presenter)) {}

// The cast holds because the constructor hands the base an Impl and host_ is private there.
PositionDialog::Impl& PositionDialog::impl() const {
    return static_cast<Impl&>(host());
}

void PositionDialog::create(HINSTANCE instance, HWND owner) {
    if (impl().hwnd() || !impl().create(instance, owner, positionFrame())) {
        return;
    }
    // The entries keep the order of Form8::comboEntries(), since comboIndex() and draw() exchange
    // positions in this list. They must be in before draw(), as a selection in an empty list
    // fails.
    const HWND combo = impl().item(id::kComboB);
    for (const std::string& entry : Form8::comboEntries()) {
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(entry).c_str()));
    }
    // Asks for at least 16 entries to be visible before the dropped list scrolls.
    SendMessageW(combo, CB_SETMINVISIBLE, 16, 0);
    SendMessageW(impl().hwnd(), DM_SETDEFID, id::kOkButton, 0);
    impl().draw();
}

}  // namespace tapvane::win32ui
