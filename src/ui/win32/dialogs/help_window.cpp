#include <algorithm>

#include "help/form4.h"
#include "platform/win32/win32_internal.h"
#include "ui/win32/dialogs/dialog_host.h"
#include "ui/win32/dialogs/dialog_ids.h"
#include "ui/win32/dialogs/dialogs.h"

namespace tapvane::win32ui {

using platform::win32::narrow;
using platform::win32::widen;
namespace id = ids::form4;

namespace {

// The text on the left, wide enough for the help text's longest lines; the commands in a
// column on the right.
detail::Frame helpFrame() {
    using namespace detail;
    constexpr int kSide = 642;
    constexpr int kSideWidth = 290;
    Frame f{Form4::kCaptionHelp, 940, 520, true, {}};
    f.controls = {
        readOnlyText(id::kShownText, {8, 8, 626, 504}, true, true),
        button(id::kSwitchTextButton, Form4::kShowHotkeys, {kSide, 8, kSideWidth, 30}),
        button(id::kCopyButton, Form4::kCopy, {kSide, 44, kSideWidth, 30}),
        button(id::kCheckUpdateButton, Form4::kCheckUpdate, {kSide, 80, kSideWidth, 30}),
        groupBox(id::kShortcutsFrame, Form4::kShortcutsFrame, {kSide, 118, kSideWidth, 104}),
        button(id::kStartupShortcutButton, Form4::kStartupShortcut,
               {kSide + 12, 140, kSideWidth - 24, 30}),
        button(id::kDesktopShortcutButton, Form4::kDesktopShortcut,
               {kSide + 12, 178, kSideWidth - 24, 30}),
        // The contacts come from the settings file and may be long: two lines each, and they
        // can be selected and copied.
        readOnlyText(id::kEmailLabel, {kSide, 236, kSideWidth, 36}, false, false),
        readOnlyText(id::kQQLabel, {kSide, 276, kSideWidth, 36}, false, false),
        label(id::kServiceLink, Form4::kServiceLink, {kSide, 316, kSideWidth, 20}, SS_NOTIFY),
        button(id::kCloseButton, Form4::kClose, {kSide, 482, kSideWidth, 30}),
    };
    return f;
}

}  // namespace

struct HelpWindow::Impl final : detail::DialogHost {
    explicit Impl(Form4& presenter) : form4(presenter) {}

    Form4& form4;

    // The part of the text the user has selected, line breaks as CR LF.
    std::string selection() const {
        const HWND edit = item(id::kShownText);
        DWORD start = 0;
        DWORD end = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&end));
        const std::wstring all = wideText(id::kShownText);
        start = std::min<DWORD>(start, static_cast<DWORD>(all.size()));
        end = std::min<DWORD>(std::max(start, end), static_cast<DWORD>(all.size()));
        return narrow(detail::withCrLf(all.substr(start, end - start)));
    }

    void onCommand(int control, int code) override {
        if (control == id::kServiceLink) {
            if (code == STN_CLICKED) {
                form4.serviceLinkClick();
            }
            return;
        }
        if (code != BN_CLICKED) {
            return;
        }
        switch (control) {
            case id::kSwitchTextButton:
                form4.switchTextClick();
                break;
            case id::kCopyButton:
                form4.copyClick(selection());
                break;
            case id::kCheckUpdateButton:
                form4.checkUpdateClick();
                break;
            case id::kDesktopShortcutButton:
                form4.desktopShortcutClick();
                break;
            case id::kStartupShortcutButton:
                form4.startupShortcutClick();
                break;
            case id::kCloseButton:
                form4.closeClick();
                break;
            default:
                break;
        }
    }
    void onClose() override { form4.closeByFrame(); }
    Look look(int control) const override {
        Look l;
        if (control == id::kShownText) {
            l.windowBackground = true;  // read-only, but a text to read like any other
        } else if (control == id::kServiceLink) {
            l.text = RGB(0x00, 0x33, 0xcc);
            l.link = true;
        }
        return l;
    }
    // Not the text: the focus coming into it would select all of it.
    int initialFocus() const override { return id::kSwitchTextButton; }

    void draw() override {
        setCaption(form4.caption());
        // A new text starts at its top; the same text keeps its place and selection.
        setWideText(id::kShownText, detail::withCrLf(widen(form4.shownText())));
        setText(id::kSwitchTextButton, form4.switchTextCaption());
        enable(id::kCheckUpdateButton, form4.checkUpdateEnabled());
        setText(id::kEmailLabel, form4.emailLabel());
        setText(id::kQQLabel, form4.qqLabel());
    }
};

HelpWindow::HelpWindow(Form4& presenter) : DialogView(std::make_unique<Impl>(presenter)) {}

HelpWindow::Impl& HelpWindow::impl() const {
    return static_cast<Impl&>(host());
}

void HelpWindow::create(HINSTANCE instance, HWND owner) {
    if (impl().hwnd() || !impl().create(instance, owner, helpFrame())) {
        return;
    }
    // The help text may be longer than an edit control takes by default.
    SendMessageW(impl().item(id::kShownText), EM_SETLIMITTEXT, 0, 0);
    impl().draw();
}

}  // namespace tapvane::win32ui
