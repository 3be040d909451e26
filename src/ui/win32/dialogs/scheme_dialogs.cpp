/*
 * Holds the two scheme windows: one picks a scheme to open or delete for Form5, the other takes a
 * name to save under for Form6. Both work alike: create() makes the controls and calls draw(),
 * draw() copies the presenter's state into them under a drawing flag, and onCommand() reports the
 * user's changes and clicks. Before an open, delete or save click is reported, the current choice
 * or name is passed in again, so the presenter acts on what the window shows.
 */
#include <windows.h>

#include <commctrl.h>

#include "platform/win32/win32_internal.h"
#include "schemes/form5.h"
#include "schemes/form6.h"
#include "ui/win32/dialogs/dialog_host.h"
#include "ui/win32/dialogs/dialog_ids.h"
#include "ui/win32/dialogs/dialogs.h"

namespace tapvane::win32ui {

using platform::win32::widen;

// ----------------------------------------------------------------------------------------------
// "打开"

namespace {

detail::Frame openFrame() {
    using namespace detail;
    namespace id = ids::form5;
    // Open and save are open while the main window is hidden: a taskbar button of their own.
    Frame f{Form5::kCaption, 340, 142, true, {}};
    // The list's height of 240 includes its dropped part; closed, it takes only one line inside
    // the group box.
    f.controls = {
        groupBox(id::kFrame, Form5::kFrame, {8, 6, 324, 92}),
        dropDownList(id::kSchemeList, {18, 28, 304, 240}),
        checkBox(id::kOpenAtNextStartBox, Form5::kOpenAtNextStart, {18, 64, 304, 22}),
        button(id::kOpenButton, Form5::kOpen, {8, 108, 80, 26}, true),
        button(id::kDeleteButton, Form5::kDelete, {96, 108, 104, 26}),
        button(id::kCancelButton, Form5::kCancel, {252, 108, 80, 26}),
    };
    return f;
}

}  // namespace

struct OpenDialog::Impl final : detail::DialogHost {
    explicit Impl(Form5& presenter) : form5(presenter) {}

    Form5& form5;
    // Set while draw() rebuilds the list and the check box, so that onCommand() takes nothing from
    // a half-filled window for a choice of the user.
    bool drawing = false;

    // The position in the list as draw() filled it, or CB_ERR, -1, when nothing is selected.
    int comboIndex() const {
        return static_cast<int>(SendMessageW(item(ids::form5::kSchemeList), CB_GETCURSEL, 0, 0));
    }

    void onCommand(int control, int code) override {
        namespace id = ids::form5;
        if (drawing) {
            return;
        }
        // The list is dealt with before the button test below, because its notification codes have
        // meanings of their own and must not be compared with BN_CLICKED.
        if (control == id::kSchemeList) {
            if (code == CBN_SELCHANGE) {
                form5.setSelectedIndex(comboIndex());
            }
            return;
        }
        if (code != BN_CLICKED) {
            return;
        }
        switch (control) {
            case id::kOpenAtNextStartBox:
                form5.setOpenAtNextStart(checked(id::kOpenAtNextStartBox));
                break;
            case id::kOpenButton:
                // The index goes first: openClick() takes no argument and has to find the choice
                // in the presenter. Delete below follows the same order.
                form5.setSelectedIndex(comboIndex());
                form5.openClick();
                break;
            case id::kDeleteButton:
                form5.setSelectedIndex(comboIndex());
                form5.deleteClick();
                break;
            case id::kCancelButton:
                form5.cancelClick();
                break;
            default:
                break;
        }
    }
    // The frame's close box has its own call, apart from cancelClick(), so the presenter can tell
    // the two apart.
    void onClose() override { form5.frameClose(); }
    int initialFocus() const override { return ids::form5::kSchemeList; }

    void draw() override {
        namespace id = ids::form5;
        drawing = true;
        const HWND combo = item(id::kSchemeList);
        // The list is rebuilt at every draw, so it follows form5.entries() when the schemes
        // change. Emptying it also drops the selection, so the index can be set only after the
        // names are back in; -1 leaves nothing selected.
        SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        for (const std::string& name : form5.entries()) {
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(name).c_str()));
        }
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(form5.selectedIndex()), 0);
        setChecked(id::kOpenAtNextStartBox, form5.openAtNextStart());
        // With the buttons disabled, the window can still be left by Cancel or the frame.
        enable(id::kOpenButton, form5.buttonsEnabled());
        enable(id::kDeleteButton, form5.buttonsEnabled());
        drawing = false;
    }
};

OpenDialog::OpenDialog(Form5& presenter) : DialogView(std::make_unique<Impl>(presenter)) {}

OpenDialog::Impl& OpenDialog::impl() const {
    return static_cast<Impl&>(host());
}

void OpenDialog::create(HINSTANCE instance, HWND owner) {
    if (impl().hwnd() || !impl().create(instance, owner, openFrame())) {
        return;
    }
    // Only the number of visible rows is set here; the names themselves come with draw().
    SendMessageW(impl().item(ids::form5::kSchemeList), CB_SETMINVISIBLE, 12, 0);
    // Makes Open the button that Enter presses in a dialog.
    SendMessageW(impl().hwnd(), DM_SETDEFID, ids::form5::kOpenButton, 0);
    impl().draw();
}

// ----------------------------------------------------------------------------------------------
// "保存方案"

namespace {

detail::Frame saveFrame() {
    using namespace detail;
    namespace id = ids::form6;
    Frame f{Form6::kCaption, 340, 106, true, {}};
    f.controls = {
        groupBox(id::kFrame, Form6::kFrame, {8, 6, 324, 60}),
        label(id::kNameLabel, Form6::kNameLabel, {18, 32, 90, 18}),
        lineEdit(id::kSchemeNameText, {110, 28, 212, 24}),
        button(id::kSaveButton, Form6::kSave, {168, 74, 78, 26}, true),
        button(id::kCancelButton, Form6::kCancel, {254, 74, 78, 26}),
    };
    return f;
}

}  // namespace

// Relays the typed name to Form6 at every change, and once more when Save is clicked.
struct SaveDialog::Impl final : detail::DialogHost {
    explicit Impl(Form6& presenter) : form6(presenter) {}

    Form6& form6;
    // Setting the text of a single-line edit raises EN_CHANGE at once, inside the call. This flag
    // keeps draw() from sending the presenter's own name back to it.
    bool drawing = false;

    void onCommand(int control, int code) override {
        namespace id = ids::form6;
        if (drawing) {
            return;
        }
        // Returns for the edit's other notifications too, so none of them reaches the button
        // tests.
        if (control == id::kSchemeNameText) {
            if (code == EN_CHANGE) {
                form6.setText(text(id::kSchemeNameText));
            }
            return;
        }
        if (code != BN_CLICKED) {
            return;
        }
        if (control == id::kSaveButton) {
            // The name must be in the presenter before saveClick(), which takes no argument.
            form6.setText(text(id::kSchemeNameText));
            form6.saveClick();
        } else if (control == id::kCancelButton) {
            form6.cancelClick();
        }
    }
    void onClose() override { form6.frameClose(); }
    int initialFocus() const override { return ids::form6::kSchemeNameText; }

    void draw() override {
        drawing = true;
        setText(ids::form6::kSchemeNameText, form6.text());
        drawing = false;
    }
};

SaveDialog::SaveDialog(Form6& presenter) : DialogView(std::make_unique<Impl>(presenter)) {}

SaveDialog::Impl& SaveDialog::impl() const {
    return static_cast<Impl&>(host());
}

// A window that exists already is kept untouched, and a failed creation stops before any message
// goes to a control.
void SaveDialog::create(HINSTANCE instance, HWND owner) {
    if (impl().hwnd() || !impl().create(instance, owner, saveFrame())) {
        return;
    }
    SendMessageW(impl().hwnd(), DM_SETDEFID, ids::form6::kSaveButton, 0);
    impl().draw();
}

}  // namespace tapvane::win32ui
