#pragma once

// What the scheme windows (the "文件" menu, the open and the save dialogs) may ask of the main
// window. They never see its shutdown flags: they say what they are doing, and the main window
// decides what that means for its own state.

#include <string>

#include "storage/program_folder.h"

namespace tapvane {

class SchemeHost {
  public:
    virtual ~SchemeHost() = default;

    // The folder the working files and the schemes are in.
    virtual const storage::ProgramFolder& folder() const = 0;
    // The main window's title, which the scheme windows' message boxes carry.
    virtual const std::string& title() const = 0;

    // Writes the list and the options as the window holds them, so that a save copies what the
    // user sees, also edits made while a scheme dialog was open. False, without a message,
    // when they could not be written.
    virtual bool writeWorkingFiles() = 0;

    // "新建点击设置方案": an empty list, the default options, no current scheme.
    virtual void NewProj() = 0;
    // Loads the configuration again after a scheme was saved and made current.
    virtual void Form1Load() = 0;

    // A scheme dialog opens: the main window goes to the notification area meanwhile.
    virtual void moveToTray() = 0;
    // A scheme dialog closes without ending the program: the main window comes back.
    virtual void backFromTray() = 0;

    // A scheme was opened: it applies at the next start, so the program ends now. The main
    // window shows for the shutdown's offer to save, and no exit confirmation is asked.
    virtual void closeForSchemeOpen() = 0;
    // True while the shutdown's own save runs (the user agreed to save before the program
    // ends): a successful save then says nothing, reloads nothing and does not bring the main
    // window back, since the program ends next.
    virtual bool savingBeforeExit() const = 0;
};

}  // namespace tapvane
