#include "keyclick/form1.h"

#include <algorithm>
#include <optional>

#include "companion/close_win.h"
#include "keyclick/key_scan.h"
#include "model/position_line.h"
#include "model/version.h"
#include "storage/scheme_names.h"
#include "storage/files.h"
#include "storage/ini.h"
#include "storage/list_file.h"

namespace tapvane {

namespace {

constexpr int kOpacity = 220;
constexpr int kCaptureWaitMs = 200;

// Why the working files could not be saved: the reason when one of them was refused for what
// it is (a FIFO, a planted link), naming it; otherwise the general message.
std::string saveFailedMessage(const storage::ProgramFolder& folder) {
    for (const std::string& file : {folder.fn(), folder.sfn()}) {
        const std::string reason = storage::refusalText(storage::checkWritable(file));
        if (!reason.empty()) {
            return "保存失败：“" + storage::fileNameOf(storage::resolveCase(file)) + "”" + reason +
                   captions::kSaveRefusedEnd;
        }
    }
    return captions::kSaveFailed;
}

// The sentence that says where the original of a file is: in its copy, or nowhere, and then
// the file is not written.
std::string whereTheOriginalIs(const std::string& copyPath) {
    if (copyPath.empty()) {
        return captions::kOriginalNotKept;
    }
    return std::string(captions::kOriginalKept) + " " + storage::fileNameOf(copyPath) + "。";
}

// What the list's load has to tell the user; empty when nothing.
std::string listReport(const storage::InitResult& r, const std::string& fn) {
    const std::string list = std::string(captions::kListName) + " " + storage::fileNameOf(fn);
    if (r.problem != storage::ReadProblem::NoProblem) {
        std::string why = r.problem == storage::ReadProblem::Denied  ? captions::kReadDenied
                          : r.problem == storage::ReadProblem::InUse ? captions::kReadInUse
                                                                     : captions::kReadFailed;
        if (!r.reason.empty()) {
            why += "（" + r.reason + "）";
        }
        return captions::kCannotRead + list + "：" + why + "。" + captions::kUnreadableKept;
    }
    if (!r.worthTelling()) {
        return {};
    }
    std::string parts;
    const std::pair<std::size_t, const char*> counts[] = {
        {r.dropped, captions::kLinesDropped},
        {r.altered, captions::kLinesAltered},
        {r.leftOut, captions::kLinesLeftOut},
    };
    for (const auto& [n, what] : counts) {
        if (n > 0) {
            parts += (parts.empty() ? "" : "，") + ("有 " + std::to_string(n)) + what;
        }
    }
    if (r.guessedEncoding) {
        parts += (parts.empty() ? "" : "，") + std::string(captions::kEncodingGuessed);
    }
    return list + " 中" + parts + "。" + whereTheOriginalIs(r.backupPath);
}

// What the check of a settings or pointer file before its first rewrite has to tell; empty
// when nothing.
std::string iniReport(const storage::IniCopy& c, const char* what, const std::string& path) {
    if (!c.needed || (!c.copy.made && !c.copy.path.empty())) {
        return {};
    }
    return std::string(what) + " " + storage::fileNameOf(path) + captions::kNotKeptOnSave + "。" +
           whereTheOriginalIs(c.copy.path);
}

}  // namespace

Form1::Form1(storage::ProgramFolder folder, platform::Platform& platform, GuardedPrompts& prompts)
    : folder_(std::move(folder)),
      platform_(platform),
      prompts_(prompts),
      // The dialog rewrites a line of the list: the list box draws it again, then it is saved.
      form8_(
          list_,
          [this] {
              listChanged();
              savePara();
          },
          [this](const std::string& message) { prompts_.warning(title_, message); },
          [this](const std::string& question) { return prompts_.question(title_, question); }) {}

void Form1::attach(Form1View* view, WindowView* form8View, Form1Hooks* hooks) {
    view_ = view;
    form8_.attach(form8View);
    hooks_ = hooks ? hooks : &defaultHooks_;
}

void Form1::refresh() {
    if (view_) {
        view_->refresh();
    }
}

void Form1::listChanged() {
    tellHotkeys();
    if (view_) {
        view_->listChanged();
    }
}

void Form1::tellHotkeys() {
    if (dkey_.empty() || (told_ && list_.linesRevision() == toldRevision_)) {
        return;  // not loaded yet, or no line changed
    }
    toldRevision_ = list_.linesRevision();
    // The keys the poll answers whatever the list holds.
    std::vector<platform::Chord> chords = {
        {vk::kF12, false, false},     {vk::kF11, false, false},    {vk::kEsc, false, false},
        {vk::kEsc, false, true},      {vk::kPageUp, false, true},  {vk::kPageDown, false, true},
    };
    for (const std::string& hotkey : list_.hotkeys()) {
        std::string_view name(hotkey);
        platform::Chord chord;
        if (name.starts_with(kCtrlShiftPrefix)) {
            chord.ctrl = chord.shift = true;
            name.remove_prefix(kCtrlShiftPrefix.size());
        } else if (name.starts_with(kCtrlPrefix)) {
            chord.ctrl = true;
            name.remove_prefix(kCtrlPrefix.size());
        } else if (name.starts_with(kShiftPrefix)) {
            chord.shift = true;
            name.remove_prefix(kShiftPrefix.size());
        }
        // A hotkey naming no key of the table is never pressed.
        for (const KeyEntry& e : dkey_) {
            if (e.name == name) {
                chord.vk = e.code;
                chords.push_back(chord);
                break;
            }
        }
    }
    std::sort(chords.begin(), chords.end());
    chords.erase(std::unique(chords.begin(), chords.end()), chords.end());
    if (told_ && chords == toldChords_) {
        return;
    }
    told_ = true;
    toldChords_ = chords;
    platform_.keys.listenFor(toldChords_);
}

void Form1::setCount() {
    countText_ = storage::countCaption(list_.size());
}

void Form1::setTitle(std::string title) {
    title_ = std::move(title);
    refresh();
}

// ----------------------------------------------------------------------------------------------
// Start-up and shutdown

void Form1::Form_Load() {
    hooks_->showStartupHint();
    // Saves are written through temporary files; a run that was killed mid-save leaves one.
    storage::removeStaleTemporaries(folder_.dir());
    exitAfterSave_ = false;
    trayTip_ = captions::kTrayTipAtStart;
    // Remove an icon a previous run may have left behind.
    trayShown_ = false;
    if (view_) {
        view_->setTrayIcon(false, trayTip_);
    }
    Form1Load();
}

void Form1::Form1Load() {
    setTitle(captions::kAppTitle);
    if (view_) {
        view_->setOpacity(kOpacity);
    }
    dkey_ = makeDkey();

    // Files whose next rewrite would not keep all they hold are copied before anything writes
    // them; the user hears of it once the list is loaded too.
    const storage::IniCopy pointerCopy = storage::keepIniBeforeRewrite(
        folder_.cfn(), storage::kMainSection, {storage::kKeyCurrentConfigFile});
    const storage::IniCopy settingsCopy = storage::keepSettingsBeforeRewrite(folder_.sfn());

    std::string name =
        storage::ReadIniKey(std::string(storage::kMainSection),
                            std::string(storage::kKeyCurrentConfigFile), folder_.cfn());
    if (!name.empty()) {
        if (storage::isUsableSchemeName(name) && storage::fileExists(folder_.schemeIni(name))) {
            storage::copyFileAtomic(folder_.schemeIni(name), folder_.sfn());
            // A scheme without its list file keeps the working list as it is, and so does a
            // list file the program cannot read: it is not written over.
            const storage::ReadProblem listProblem = storage::readFileChecked(folder_.fn()).problem;
            if (listProblem == storage::ReadProblem::NoProblem ||
                listProblem == storage::ReadProblem::Missing) {
                storage::copyFileAtomic(folder_.schemeTxt(name), folder_.fn());
            }
        } else {
            prompts_.warning(title_, captions::kMissingScheme);
            storage::WriteIniKey(std::string(storage::kMainSection),
                                 std::string(storage::kKeyCurrentConfigFile), "", folder_.cfn());
            name.clear();
        }
    }
    currentSchemeName_ = name;

    const storage::InitResult loaded = init();

    const bool wasOnTop = options_.windowOnTop;
    options_ = storage::readOptions(folder_.sfn());
    if (options_.windowOnTop != wasOnTop && view_) {
        view_->setTopmost(options_.windowOnTop);
    }

    baseTitle_ = title_ + " V " + versionText() + " ";
    setTitle(name.empty() ? baseTitle_ : baseTitle_ + " - " + name);
    listChanged();
    loaded_ = true;

    // One box for all of it.
    std::string report;
    for (const std::string& part :
         {listReport(loaded, folder_.fn()),
          iniReport(settingsCopy, captions::kSettingsName, folder_.sfn()),
          iniReport(pointerCopy, captions::kPointerName, folder_.cfn())}) {
        if (!part.empty()) {
            report += (report.empty() ? "" : "\n\n") + part;
        }
    }
    if (!report.empty()) {
        prompts_.warning(title_, report);
    }
}

storage::InitResult Form1::init() {
    // The dialog may be open on a line: the lines that come back as they were keep their ids,
    // and the dialog follows its line by its id.
    loadButton_ = std::string(options_.buttonCaption());
    storage::InitResult r = storage::init(folder_, list_, options_.buttonCaption());
    keepListFile_ = r.keepFile;
    if (r.countChanged) {
        setCount();
    }
    listChanged();
    return r;
}

bool Form1::writeWorkingFiles() {
    if (!loaded_ || sessionEnded_) {
        return true;  // nothing of the user's in memory yet, or the session's save stands
    }
    if (!storage::savePara(folder_, list_, options_, keepListFile_).ok()) {
        return false;
    }
    saveFailureShown_ = false;
    return true;
}

void Form1::savePara() {
    if (sessionEnded_) {
        return;  // the session's own save stands; nobody is there to read a warning
    }
    const storage::SaveResult r = storage::savePara(folder_, list_, options_, keepListFile_);
    // A list file left alone was told of at start-up; it is no new failure.
    if (r.settingsWritten && (r.listWritten || r.listRefused)) {
        saveFailureShown_ = false;
        return;
    }
    // Saves follow every capture and most edits; a box for each would bury the user under the
    // same message, so one tells of the failure until a save goes through again.
    if (!saveFailureShown_) {
        saveFailureShown_ = true;
        prompts_.warning(title_, saveFailedMessage(folder_));
    }
}

bool Form1::Form_QueryUnload() {
    if (skipExitConfirm_) {
        return true;
    }
    if (!prompts_.question(title_, captions::kConfirmExit)) {
        return false;
    }
    closeWin(platform_.windows, kCompanionTitle);
    return true;
}

// Compares what the configuration is with what loading the scheme gives: the options, and the
// list lines as the loader rebuilds them. The scheme's list file may hold lines in another
// layout (F11 and F12 write the short one; loading writes every line in the full one), so its
// bytes differ from a list saved after loading it although nothing changed. Other content of
// the settings file does not count. A scheme file that cannot be read always differs.
bool Form1::filesDifferFromScheme(const std::string& name) const {
    const std::optional<std::string> ini = storage::readFile(folder_.schemeIni(name));
    const std::optional<std::string> txt = storage::readFile(folder_.schemeTxt(name));
    if (!ini || !txt) {
        return true;
    }
    return storage::readOptions(folder_.schemeIni(name)) != options_ ||
           storage::loadedLines(*txt, loadButton_) != list_.lines();
}

void Form1::Form_Unload() {
    savePara();
    const std::string& name = currentSchemeName_;
    const bool offer = name.empty() || filesDifferFromScheme(name);
    const std::string question =
        name.empty() ? captions::kOfferSaveNew : "保存当前的点击方案 - “" + name + "”吗？";
    if (offer && prompts_.question(title_, question)) {
        exitAfterSave_ = true;
        // Without a current scheme this opens the save dialog; the shutdown goes on when it
        // has closed.
        hooks_->saveCurrentSettings([this] { finishUnload(); });
        return;
    }
    finishUnload();
}

void Form1::finishUnload() {
    if (unloaded_) {
        return;
    }
    unloaded_ = true;
    closeWin(platform_.windows, kCompanionTitle);
    form8_.unload();
    hooks_->unloadOtherWindows();
    if (skipExitConfirm_) {
        hooks_->shutdownFinished();
    }
    if (view_) {
        if (trayShown_) {
            view_->setTrayIcon(false, trayTip_);
        }
        view_->quit();
    }
}

bool Form1::sessionEnd(SessionEnd how) {
    if (sessionEnded_) {
        return sessionSaved_;
    }
    sessionSaved_ = !loaded_ || storage::savePara(folder_, list_, options_, keepListFile_).ok();
    if (how == SessionEnd::Saving) {
        return sessionSaved_;
    }
    sessionEnded_ = true;
    // A shutdown that was under way (a question open, the save dialog) ends here as well.
    closing_ = true;
    unloaded_ = true;
    if (how == SessionEnd::Ending) {
        hooks_->programEnding();
        if (view_) {
            deleteTrayIcon();
            view_->quit();
        }
    }
    return sessionSaved_;
}

void Form1::secondStartShow() {
    if (closing_ || sessionEnded_) {
        return;
    }
    trayMenuShow();
}

void Form1::close() {
    if (closing_) {
        return;
    }
    if (!Form_QueryUnload()) {
        return;
    }
    closing_ = true;
    hooks_->programEnding();
    Form_Unload();
}

void Form1::moveToTray() {
    hideWindow();
    addTrayIcon();
    // A scheme window hides the main window while it is open and brings it back when it
    // closes: a minimise in place of the hiding needs no word.
    noTrayToTell_ = false;
}

void Form1::backFromTray() {
    showWindow();
    deleteTrayIcon();
}

void Form1::closeForSchemeOpen() {
    showWindow();
    skipExitConfirm_ = true;
    close();
}

void Form1::NewProj() {
    // Without the record cleared, the next start would copy the old scheme back over the
    // working files: nothing changes then, and the user is told.
    if (!storage::WriteIniKey(std::string(storage::kMainSection),
                              std::string(storage::kKeyCurrentConfigFile), "", folder_.cfn())) {
        prompts_.warning(title_, captions::kNewRecordFailed);
        return;
    }
    list_.clear();
    setCount();
    options_.returnAfterClick = false;
    options_.doubleClick = false;
    options_.rightButton = false;
    if (!options_.windowOnTop && view_) {
        view_->setTopmost(true);
    }
    options_.windowOnTop = true;
    options_.clickHintSound = true;
    setTitle(baseTitle_);
    currentSchemeName_.clear();
    listChanged();
}

// ----------------------------------------------------------------------------------------------
// Hotkey poll

bool Form1::isKeyDown(int vk) const {
    return platform_.keys.isDown(vk) ||
           (vk >= 0 && vk < 256 && pressesNow_.test(static_cast<std::size_t>(vk)));
}

platform::PressModifiers Form1::chordModifiers(int vk) const {
    if (vk >= 0 && vk < 256 && pressesNow_.test(static_cast<std::size_t>(vk))) {
        return pressModsNow_[static_cast<std::size_t>(vk)];
    }
    return {isKeyDown(vk::kCtrl), isKeyDown(vk::kShift)};
}

void Form1::readKeys() {
    platform_.keys.refresh();
    for (std::size_t vk = 0; vk < pressesNext_.size(); ++vk) {
        if (platform_.keys.wentDown(static_cast<int>(vk))) {
            // A second press before the first was answered is answered with it, as pressed
            // first.
            if (!pressesNext_.test(vk)) {
                pressModsNext_[vk] = platform_.keys.modifiersAtPress(static_cast<int>(vk));
            }
            pressesNext_.set(vk);
        }
    }
}

// A press shorter than a tick, or one made while a click run or a wait blocked the poll, is
// seen by a reading but may be over before the step that looks at its key. Such presses are
// kept until a step has read the key down, so each press is answered once: a tap fires its
// line once, and a held key still repeats only while it is down.
void Form1::syskey_Timer() {
    if (inTick_ || unloaded_ || prompts_.busy()) {
        if (!inTick_) {
            // Keys pressed while a message box had the poll on hold went to the box.
            pressesNext_.reset();
        }
        return;
    }
    inTick_ = true;
    auto wait = [this](int ms) {
        platform_.clock.sleep(ms);
        readKeys();
    };
    readKeys();
    pressesNow_ = pressesNext_;
    pressModsNow_ = pressModsNext_;
    pressesNext_.reset();
    // A step that reads its key down answers every press of it caught so far.
    auto answered = [this](int vk) {
        if (isKeyDown(vk)) {
            pressesNext_.reset(static_cast<std::size_t>(vk));
        }
    };

    for (const KeyEntry& e : dkey_) {
        if (!isKeyDown(e.code)) {
            continue;
        }
        const platform::PressModifiers mods = chordModifiers(e.code);
        const ScannedKey k = scanKey(e.name, true, mods.ctrl, mods.shift);
        if (k.hotkey.empty()) {
            continue;
        }
        if (k.ctrl) {
            answered(vk::kCtrl);
        }
        if (k.shift) {
            answered(vk::kShift);
        }
        answered(e.code);
        if (mClick(k.hotkey)) {
            // The click run took time: keys may have changed meanwhile.
            readKeys();
        }
    }

    if (isKeyDown(vk::kF12)) {
        answered(vk::kF12);
        // The capture takes the cursor where it is now, not where the last sample saw it.
        Timer1();
        capturePO(-1);
        wait(kCaptureWaitMs);
        savePara();
    }
    if (isKeyDown(vk::kF11)) {
        answered(vk::kF11);
        Timer1();
        reCapture();
    }
    // Shift counts with the key it was pressed with, so a quick Shift+PageDown still hides and
    // a quick Shift+Esc ends shown, as the slow ones do.
    const auto shifted = [this](int key) { return isKeyDown(key) && chordModifiers(key).shift; };
    if (isKeyDown(vk::kEsc) || shifted(vk::kPageDown)) {
        answered(vk::kEsc);
        answered(vk::kPageDown);
        hideWindow();
        addTrayIcon();
        trayTip_ = captions::kTrayTip;
        wait(kCaptureWaitMs);
    }
    if (shifted(vk::kPageUp) || shifted(vk::kEsc)) {
        answered(vk::kShift);
        answered(vk::kPageUp);
        answered(vk::kEsc);
        showWindow();
        deleteTrayIcon();
        trayTip_ = captions::kTrayTip;
        wait(kCaptureWaitMs);
    }
    pressesNow_.reset();
    inTick_ = false;
    tellWhyMinimised();
}

bool Form1::pollWanted() {
    readKeys();
    if (prompts_.busy()) {
        pressesNext_.reset();
    }
    return platform_.keys.anyDown() || pressesNext_.any();
}

void Form1::Timer1() {
    showSample(platform_.pointer.position());
}

void Form1::showSample(platform::Point p) {
    const std::string text = std::to_string(p.x) + " " + std::to_string(p.y);
    if (text != sampledPosition_) {
        sampledPosition_ = text;
        positionText_ = sampledPosition_;
        refresh();
    }
}

void Form1::sampleForCapture() {
    // Where samples are only the last known place, a capture reads the cursor itself.
    if (const std::optional<platform::Point> now = platform_.pointer.readNow()) {
        showSample(*now);
    }
}

// ----------------------------------------------------------------------------------------------
// Capture and list editing

void Form1::captureCommand() {
    sampleForCapture();
    const std::string line = FormatPo(sampledPosition_);
    if (!list_.append(line)) {
        prompts_.warning(title_, captions::kListFull);
        return;
    }
    list_.setCurrent(static_cast<int>(list_.size()) - 1);
    setCount();
    listChanged();
    refresh();
}

void Form1::capturePO(int li) {
    sampleForCapture();
    const std::string line = FormatPo(sampledPosition_);
    const bool added =
        li < 0 ? list_.append(line) : list_.insert(static_cast<std::size_t>(li), line);
    if (!added) {
        prompts_.warning(title_, captions::kListFull);
        return;
    }
    list_.setCurrent(static_cast<int>(list_.size()) - 1);
    setCount();
    listChanged();
    refresh();
    form8_.open();
}

void Form1::reCapture() {
    if (!list_.hasCurrent()) {
        return;
    }
    const std::size_t i = static_cast<std::size_t>(list_.current());
    const LineFields f = parseLine(list_.line(i));
    sampleForCapture();
    const LineFields p = parseLine(FormatPo(sampledPosition_));
    list_.setLine(i, compactLayout(p.x, p.y, f.clickType, f.hotkey, f.text));
    listChanged();
    platform_.clock.sleep(kCaptureWaitMs);
    readKeys();
    savePara();
}

void Form1::DeleteCO() {
    for (std::size_t i = list_.size(); i-- > 0;) {
        if (list_.isSelected(i)) {
            list_.removeAt(i);
        }
    }
    setCount();
    listChanged();
    refresh();
}

void Form1::selectAllCO() {
    list_.selectAll();
    listChanged();
}

void Form1::cpmoveup() {
    const int i = list_.current();
    if (i <= 0 || !list_.hasCurrent()) {
        return;
    }
    const auto u = static_cast<std::size_t>(i);
    list_.swapLines(u - 1, u);
    list_.setCurrent(i - 1);
    list_.setSelected(u, false);
    list_.setSelected(u - 1, true);
    listChanged();
}

void Form1::cpmoveDown() {
    const int i = list_.current();
    if (!list_.hasCurrent() || static_cast<std::size_t>(i) + 1 >= list_.size()) {
        return;
    }
    const auto u = static_cast<std::size_t>(i);
    list_.swapLines(u, u + 1);
    list_.setCurrent(i + 1);
    list_.setSelected(u, false);
    list_.setSelected(u + 1, true);
    listChanged();
}

void Form1::changeCM() {
    if (!list_.hasCurrent()) {
        return;
    }
    const std::size_t i = static_cast<std::size_t>(list_.current());
    list_.setLine(i, changeCMLine(list_.line(i)));
    list_.setSelected(i, true);
    listChanged();
}

void Form1::openPositionDialog() {
    if (list_.hasCurrent()) {
        form8_.open();
    }
}

void Form1::listMenuCommand(ListMenuItem item) {
    switch (item) {
        case ListMenuItem::ChangeInterview:
            openPositionDialog();
            break;
        case ListMenuItem::ChangeMode:
            changeCM();
            break;
        case ListMenuItem::SelectAll:
            selectAllCO();
            break;
        case ListMenuItem::Delete:
            DeleteCO();  // unlike the Delete key, the menu item does not save
            break;
        case ListMenuItem::MoveUp:
            cpmoveup();
            break;
        case ListMenuItem::MoveDown:
            cpmoveDown();
            break;
        case ListMenuItem::Separator0:
        case ListMenuItem::Separator1:
            break;
    }
}

void Form1::listSelectionChanged(const std::vector<std::size_t>& selected, int current) {
    list_.clearSelection();
    for (std::size_t i : selected) {
        list_.setSelected(i, true);
    }
    list_.setCurrent(current);
}

void Form1::listKeyDown(int vk, bool ctrl) {
    if (vk == vk::kDelete) {
        DeleteCO();
        savePara();
    } else if (vk == vk::kA && ctrl) {
        selectAllCO();
    }
}

void Form1::listKeyUp(int vk) {
    if ((vk != vk::kUp && vk != vk::kDown) || testModeText_ != captions::kTestOn ||
        !list_.hasCurrent()) {
        return;
    }
    const LineFields f = parseLine(list_.line(static_cast<std::size_t>(list_.current())));
    platform::Point p;
    if (parseCoordinate(f.x, p.x) && parseCoordinate(f.y, p.y)) {
        platform_.pointer.moveTo(p);
    }
}

// ----------------------------------------------------------------------------------------------
// Controls and tray

void Form1::setReturnCursor(bool on) {
    options_.returnAfterClick = on;
}

void Form1::setKeepOnTop(bool on) {
    options_.windowOnTop = on;
    if (view_) {
        view_->setTopmost(on);
    }
}

void Form1::setClickSound(bool on) {
    options_.clickHintSound = on;
}

void Form1::labelCmClick() {
    options_.doubleClick = !options_.doubleClick;
    refresh();
}

void Form1::labelLrClick() {
    options_.rightButton = !options_.rightButton;
    refresh();
}

void Form1::testModeClick() {
    testModeText_ = testModeText_ == captions::kTestOff ? captions::kTestOn : captions::kTestOff;
    refresh();
}

void Form1::hideWindow() {
    visible_ = false;
    if (!view_) {
        return;
    }
    if (view_->trayAvailable()) {
        view_->hide();
        return;
    }
    // Without a tray the hidden window would have no icon to come back from, only the show
    // keys, which the user may not know: it goes to the task bar instead.
    view_->minimize();
    minimisedForNoTray_ = true;
    noTrayToTell_ = true;
}

void Form1::showWindow() {
    visible_ = true;
    minimisedForNoTray_ = false;
    noTrayToTell_ = false;
    if (view_) {
        view_->show();
    }
}

void Form1::tellWhyMinimised() {
    const bool tell = noTrayToTell_ && minimisedForNoTray_ && !noTrayTold_;
    noTrayToTell_ = false;
    if (tell) {
        noTrayTold_ = true;
        prompts_.information(title_, noTrayMessage_);
    }
}

void Form1::addTrayIcon() {
    // A window minimised for want of a tray has the task bar instead of an icon.
    if (trayShown_ || minimisedForNoTray_) {
        return;
    }
    trayShown_ = true;
    if (view_) {
        view_->setTrayIcon(true, trayTip_);
    }
}

void Form1::deleteTrayIcon() {
    if (!trayShown_) {
        return;
    }
    trayShown_ = false;
    if (view_) {
        view_->setTrayIcon(false, trayTip_);
    }
}

void Form1::hideToTrayClick() {
    hideWindow();
    addTrayIcon();
    tellWhyMinimised();
}

void Form1::trayLost() {
    if (!trayShown_ || sessionEnded_) {
        return;
    }
    deleteTrayIcon();
    if (visible_ || !view_) {
        return;
    }
    view_->minimize();
    minimisedForNoTray_ = true;
    noTrayToTell_ = true;
    tellWhyMinimised();
}

void Form1::trayNotify(TrayGesture gesture) {
    switch (gesture) {
        case TrayGesture::DoubleClick:
            deleteTrayIcon();
            showWindow();
            break;
        case TrayGesture::RightButtonUp:
            if (view_) {
                view_->popupTrayMenu();
            }
            break;
    }
}

void Form1::trayMenuShow() {
    backFromTray();
}

void Form1::productPageClick() {
    const std::string url = hooks_->productPageUrl();
    platform::openWebPage(platform_.shell, url);
}

void Form1::helpClick() {
    hooks_->showHelp();
}

void Form1::fileMenuClick() {
    savePara();
    if (view_) {
        view_->popupSchemeMenu();
    }
}

}  // namespace tapvane
