#pragma once

// The keyboard-click main window: owns the position list, the options, the key table and the
// program-wide state; runs the hotkey poll and the click run. The front end draws this state
// and passes the user's gestures in; it decides nothing itself.

#include <array>
#include <bitset>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "keyclick/form1_captions.h"
#include "keyclick/form8.h"
#include "keyclick/scheme_host.h"
#include "model/key_table.h"
#include "model/position_list.h"
#include "platform/platform.h"
#include "storage/list_file.h"
#include "storage/program_folder.h"
#include "storage/settings.h"
#include "view/guarded_prompts.h"
#include "view/views.h"

namespace tapvane {

// What the user does with the notification-area icon that the program answers.
enum class TrayGesture {
    DoubleClick,    // with the left button: back out of the tray
    RightButtonUp,  // the tray menu
};

// How the end of the desktop session reaches the program (see Form1::sessionEnd).
enum class SessionEnd {
    // The session manager asks for the work to be kept before a log-out that may still be
    // cancelled: the program goes on running.
    Saving,
    // The session ends, or the program is told from outside to stop (a termination signal,
    // Windows' end-of-session message): the program ends through its view.
    Ending,
    // The display went away and the process ends at once: no window can be touched any more.
    DisplayLost,
};

class Form1View : public WindowView {
  public:
    // refresh() redraws labels, check boxes and title; this redraws the list's lines, its
    // selection and its current line as well.
    virtual void listChanged() = 0;
    virtual void setOpacity(int alpha) = 0;
    // Adds (present) or deletes the notification-area icon; `tip` is the tip it is added with.
    virtual void setTrayIcon(bool present, const std::string& tip) = 0;
    // Whether the desktop has a notification area (tray) that can show the icon now.
    virtual bool trayAvailable() = 0;
    // Minimises the window, shown or hidden: it stays in the task bar or the window list, and
    // show() restores it.
    virtual void minimize() = 0;
    virtual void popupListMenu() = 0;
    virtual void popupTrayMenu() = 0;
    // The scheme menu, popped up at the mouse over the file label.
    virtual void popupSchemeMenu() = 0;
    // Ends the program.
    virtual void quit() = 0;
};

// The windows and commands that the rest of the program provides to the main window.
class Form1Hooks {
  public:
    virtual ~Form1Hooks() = default;
    virtual void showStartupHint() {}
    virtual void showHelp() {}
    // Saves the working files as the current scheme, or opens the save dialog when there is
    // none; `done` runs once the save is over (at once, or when the dialog has closed).
    virtual void saveCurrentSettings(std::function<void()> done) { done(); }
    virtual void unloadOtherWindows() {}
    // The program is ending: the quit was confirmed, or the session ends. Nothing that is still
    // under way may pop up a box over the shutdown's questions any more.
    virtual void programEnding() {}
    // The end of a shutdown that the open-scheme command started, just before the program ends.
    virtual void shutdownFinished() {}
    // The product's web page, opened by the shortcut-keys label.
    virtual std::string productPageUrl() const { return {}; }
};

class Form1 : public SchemeHost {
  public:
    Form1(storage::ProgramFolder folder, platform::Platform& platform, GuardedPrompts& prompts);

    void attach(Form1View* view, WindowView* form8View, Form1Hooks* hooks);

    // --- Start-up and shutdown -------------------------------------------------------------
    void Form_Load();
    // The re-runnable part of start-up: key table, scheme, list, options, title.
    void Form1Load() override;
    // The exit confirmation; false cancels the close.
    bool Form_QueryUnload();
    // Final save, the offer to save as a scheme, closing the companion and the other windows.
    // May pause at the save dialog and resume when it closes.
    void Form_Unload();
    // Every way of closing the main window (its label, the tray menu, the frame, the open
    // command) comes here.
    void close();
    bool closing() const { return closing_; }
    void NewProj() override;

    // SchemeHost: the scheme windows' side of the shutdown and of the tray.
    void moveToTray() override;
    void backFromTray() override;
    void closeForSchemeOpen() override;
    bool savingBeforeExit() const override { return exitAfterSave_; }
    bool writeWorkingFiles() override;

    // The end of the desktop session, however it comes. Nobody is there to answer, so the list
    // and the options are written as they are: no exit confirmation, no offer to save as a
    // scheme, no message box when the save fails (the result says so instead). Unless the
    // session may still go on (Saving), the program then stops acting: hotkeys no longer click,
    // closing and saving do nothing more, and with Ending the tray icon goes and the view ends
    // the program. Once the program has stopped, further calls do nothing: the last save stands.
    // True when the files were written, or when start-up had not yet loaded anything to keep.
    bool sessionEnd(SessionEnd how);
    bool sessionEnded() const { return sessionEnded_; }
    // Another start of the program for the same folder asks this one to come forward: out of
    // the tray as the tray menu's "显示" does. Ignored once the program is closing.
    void secondStartShow();

    // --- Timers ----------------------------------------------------------------------------
    // One tick of the 5 ms hotkey poll.
    void syskey_Timer();
    // Whether the poll has work while the keys stay as they are: false while no key is down
    // and no short press waits to be handled, so the front end may sleep until the platform
    // reports key activity.
    bool pollWanted();
    // The 100 ms cursor sampler.
    void Timer1();

    // --- Click run (click_run.cpp) ---------------------------------------------------------
    // The click run for a hotkey name; true when a line carried it and its click was made.
    bool mClick(const std::string& hk);
    void singleClick(std::string_view cmlr);
    void DoubleClick(std::string_view cmlr);
    void leftClick();
    void rightClick();
    void SendKeysToCPos(const std::string& skey);
    bool isKeyDown(int vk) const;
    // Ctrl and Shift for the chord of `vk`: a press this tick answers brings its own; a key
    // held on from an earlier press takes those down now.
    platform::PressModifiers chordModifiers(int vk) const;

    // --- Capture and list editing ----------------------------------------------------------
    void capturePO(int li);
    void captureCommand();  // the hidden "捕捉(&Z)" button, Alt+Z
    void reCapture();       // F11
    void DeleteCO();
    void selectAllCO();
    void cpmoveup();
    void cpmoveDown();
    void changeCM();
    void openPositionDialog();  // context menu "设置热键/输入文字"
    void listMenuCommand(ListMenuItem item);

    // Gestures on the list box.
    void listSelectionChanged(const std::vector<std::size_t>& selected, int current);
    void listDoubleClick() { changeCM(); }
    void listKeyDown(int vk, bool ctrl);
    void listKeyUp(int vk);

    // --- Controls, tray ---------------------------------------------------------------------
    void setReturnCursor(bool on);  // Check1: the pointer goes back where it was after a click
    void setKeepOnTop(bool on);     // Check2
    void setClickSound(bool on);    // Check4
    void labelCmClick();
    void labelLrClick();
    void testModeClick();          // LabelTp: arrow keys in the list move the pointer to the line
    void hideToTrayClick();        // Label14
    void productPageClick();       // Label3
    void helpClick();              // Label23
    void fileMenuClick();          // Label31
    void exitClick() { close(); }  // Label22
    void trayNotify(TrayGesture gesture);
    void trayMenuShow();
    void trayMenuQuit() { close(); }
    // The notification area went away (its host ended) while the icon was in it: the icon is
    // gone, and a window hidden behind it is minimised so that it stays within reach.
    void trayLost();

    // Writes the list and the options. The first save that fails is reported with a warning;
    // later failures are not, until a save has succeeded again.
    void savePara();
    // Loads the list file. A file that cannot be read, or whose losses could not be copied, is
    // not written by the saves that follow.
    storage::InitResult init();
    // The user has been told already that the program folder cannot hold the files: the saves
    // that fail from now on say nothing, until one has succeeded.
    void saveFailureToldAlready() { saveFailureShown_ = true; }

    // --- State the view draws --------------------------------------------------------------
    const PositionList& list() const { return list_; }
    const storage::ClickOptions& options() const { return options_; }
    const std::string& title() const override { return title_; }
    const std::string& countText() const { return countText_; }        // Label4
    const std::string& positionText() const { return positionText_; }  // Label26: the cursor
    const std::string& sentKeysText() const { return sentKeysText_; }  // Label28: keys last sent
    const std::string& testModeText() const { return testModeText_; }  // LabelTp: "开" or "关"
    std::string_view labelCm() const { return options_.kindCaption(); }
    std::string_view labelLrclick() const { return options_.buttonCaption(); }
    // False while the window is hidden or, without a tray, minimised in its place.
    bool visible() const { return visible_; }
    bool trayIconShown() const { return trayShown_; }
    Form8& form8() { return form8_; }
    const std::vector<KeyEntry>& dkey() const { return dkey_; }
    const storage::ProgramFolder& folder() const override { return folder_; }

    // --- Program-wide state ----------------------------------------------------------------
    // The scheme the configuration was loaded from; empty when there is none.
    const std::string& currentSchemeName() const { return currentSchemeName_; }
    // The title without the scheme's name: program name and version.
    const std::string& baseTitle() const { return baseTitle_; }

    void setTitle(std::string title);
    // Hides the window, or minimises it when the desktop has no tray to bring it back from.
    void hideWindow();
    // The words said the first time the window is minimised for want of a tray, for a desktop
    // that keeps such windows elsewhere than the task bar.
    void setNoTrayMessage(std::string message) { noTrayMessage_ = std::move(message); }
    void showWindow();
    void addTrayIcon();
    void deleteTrayIcon();

  private:
    void refresh();
    // Shows a cursor sample as the current position.
    void showSample(platform::Point p);
    // Before a position is taken: a fresh reading where the platform's samples are only the
    // last known place.
    void sampleForCapture();
    // A new reading of the keys. Presses it caught are kept for the next tick, which answers
    // them even when the key is up again by then.
    void readKeys();
    void listChanged();
    // Tells the key state the chords to listen for when the list's hotkeys have changed.
    void tellHotkeys();
    void setCount();
    void finishUnload();
    // The first time the window was minimised for want of a tray by the user's own gesture,
    // and still is, says why.
    void tellWhyMinimised();
    bool filesDifferFromScheme(const std::string& name) const;

    storage::ProgramFolder folder_;
    std::string currentSchemeName_;
    std::string baseTitle_;
    // How the shutdown runs: the user agreed to save before the program ends (the save then
    // keeps quiet), and the open command ends the program without the exit confirmation.
    bool exitAfterSave_ = false;
    bool skipExitConfirm_ = false;
    platform::Platform& platform_;
    GuardedPrompts& prompts_;
    Form1View* view_ = nullptr;
    Form1Hooks defaultHooks_;
    Form1Hooks* hooks_ = &defaultHooks_;
    // The default button the list was last loaded with: bare click types got it appended.
    std::string loadButton_;

    PositionList list_;
    Form8 form8_;
    storage::ClickOptions options_;
    std::vector<KeyEntry> dkey_;
    // The chords last told to the key state, and the list's revision they were made from.
    std::vector<platform::Chord> toldChords_;
    std::uint64_t toldRevision_ = 0;
    bool told_ = false;
    std::string title_;
    std::string countText_ = "0 个鼠标位置";
    std::string sampledPosition_ = "0 0";  // Text1: the last cursor sample, "x y"
    std::string positionText_ = "0 0";
    std::string sentKeysText_ = captions::kSentKeysAtStart;
    std::string testModeText_ = captions::kTestOff;
    std::string trayTip_ = captions::kTrayTipAtStart;
    bool visible_ = true;
    bool trayShown_ = false;
    // The window is minimised because there was no tray to hide it to.
    bool minimisedForNoTray_ = false;
    // A minimise for want of a tray that tellWhyMinimised() has yet to look at, and whether the
    // user has been told why once already.
    bool noTrayToTell_ = false;
    bool noTrayTold_ = false;
    std::string noTrayMessage_ = captions::kNoTray;
    bool inTick_ = false;
    // Presses the current tick answers: caught by its first reading or by readings since the
    // previous tick's steps looked at the key. A key here reads as down for the whole tick.
    std::bitset<256> pressesNow_;
    // Presses caught by readings inside or after a tick, not yet answered by a step that read
    // the key down; the next tick answers them.
    std::bitset<256> pressesNext_;
    // The Ctrl and Shift of each press above, as they were when its key went down: the chord of
    // a press read late is the chord that was pressed.
    std::array<platform::PressModifiers, 256> pressModsNow_{};
    std::array<platform::PressModifiers, 256> pressModsNext_{};
    bool closing_ = false;
    bool unloaded_ = false;
    bool saveFailureShown_ = false;
    // The list file is left as it is (storage::InitResult::keepFile).
    bool keepListFile_ = false;
    // Set once start-up has loaded the list and the options: before that there is nothing of
    // the user's in memory, and a save would write an empty list over the files.
    bool loaded_ = false;
    bool sessionEnded_ = false;
    bool sessionSaved_ = false;
};

}  // namespace tapvane
