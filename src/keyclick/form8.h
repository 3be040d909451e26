#pragma once

// The per-position dialog "点击热键设定": the hotkey (Ctrl, Shift and a key) of one position and
// the text typed after its click.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/position_list.h"
#include "view/views.h"

namespace tapvane {

class Form8 {
  public:
    // `save` runs after a line was rewritten: the main window redraws its list and saves.
    // `tell` shows the user a message (a warning) from the dialog; `ask` asks a question with
    // Yes and No and answers true for Yes.
    Form8(PositionList& list, std::function<void()> save,
          std::function<void(const std::string&)> tell = {},
          std::function<bool(const std::string&)> ask = {});

    void attach(WindowView* view) { view_ = view; }

    // The 51 key entries of the drop-down list, "<热键未定义>" first.
    static const std::vector<std::string>& comboEntries();

    // Opens the dialog for the list's current line, modeless and on top. An open dialog is
    // only brought forward; without a current line nothing happens.
    void open();
    bool isOpen() const { return open_; }

    // Confirm: rewrites the line the dialog was opened for and saves. If that line is no longer
    // in the list, nothing is written and the user is told so. A text that cannot be typed as
    // written is kept only when the user says so after the warning; otherwise the dialog stays
    // open on it.
    void confirm();

    // The warning for a text as entered that the click could not type as written (it would type
    // nothing at all), with the reason; empty for a text that types as written.
    static std::string untypableTextWarning(const std::string& entered);
    // Cancel, or closing by the frame: nothing changes.
    void cancel();
    // Closed with the other windows at shutdown.
    void unload() { close(); }

    // Dialog state, read by the view and changed by the user.
    const std::string& positionCaption() const { return positionCaption_; }  // Label1
    bool ctrl() const { return ctrl_; }
    bool shift() const { return shift_; }
    int comboIndex() const { return comboIndex_; }
    const std::string& text() const { return text_; }  // as entered, line breaks as CR LF
    void setCtrl(bool on) { ctrl_ = on; }
    void setShift(bool on) { shift_ = on; }
    void setComboIndex(int index);
    void setText(std::string text) { text_ = std::move(text); }

    // The hotkey text that Confirm would store for the current choices.
    std::string hotkeyText() const;

  private:
    void close();

    PositionList& list_;
    std::function<void()> save_;
    std::function<void(const std::string&)> tell_;
    std::function<bool(const std::string&)> ask_;
    WindowView* view_ = nullptr;
    bool open_ = false;
    // The line the dialog edits, by the id the list keeps for it through moves, rewrites and
    // reloads that bring it back (a scheme saved under a new name): never by its index or its
    // position, which another line may share.
    std::uint64_t lineId_ = 0;
    std::string x_, y_;  // of the line when the dialog opened, for the message
    std::string positionCaption_;
    bool ctrl_ = false;
    bool shift_ = false;
    int comboIndex_ = 0;
    std::string text_;
};

}  // namespace tapvane
