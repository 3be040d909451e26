// The Linux desktop program: Qt 6 widgets over the session's desktop backend and the libcurl
// network.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "app/application.h"
#include "platform/curl/curl_network.h"
#include "platform/desktop.h"
#include "platform/linux/desktop_choice.h"
#include "platform/linux/single_instance.h"
#include "storage/files.h"
#include "storage/program_folder.h"
#include "ui/qt/art.h"
#include "ui/qt/desktop_notice.h"
#include "ui/qt/fonts.h"
#include "ui/qt/front_end.h"
#include "ui/qt/own_windows.h"
#include "ui/qt/qt_prompts.h"
#include "ui/qt/qt_shell.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/screenshots.h"

using namespace tapvane;

namespace {

// The icon the build puts beside the executable, for the shortcuts.
constexpr const char* kIconFile = "Tapvanix.png";
constexpr const char* kThemeIcon = "tapvane";

int fail(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tapvanix"), QString(), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);  // the text may name a folder
    box.setText(text);
    qtui::useChineseButtonCaptions(box);
    box.exec();
    return 1;
}

// SIGTERM, SIGHUP and SIGINT reach the event loop through this pipe: the handler only writes a
// byte, and the loop does the session's end between two events like any other.
int gSignalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

bool catchTerminationSignals() {
    if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        sigaction(signal, &action, nullptr);
    }
    return true;
}

// The main window whose work is kept when the process ends from under the event loop: Qt ends
// the process with exit() when its own display connection breaks, and a backend's library may
// when the backend's connection breaks. Set while the main window lives.
Form1* gForm1 = nullptr;

void saveWhenTheProcessEnds() {
    if (gForm1 == nullptr) {
        return;
    }
    // exit() has already destroyed this thread's thread-local storage, and the files are
    // encoded through some; a thread of its own starts with fresh storage.
    try {
        std::thread([] { gForm1->sessionEnd(SessionEnd::DisplayLost); }).join();
    } catch (...) {
    }
}

struct KeptAtExit {
    explicit KeptAtExit(Form1& form1) {
        gForm1 = &form1;
        std::atexit(saveWhenTheProcessEnds);
    }
    ~KeptAtExit() { gForm1 = nullptr; }
    KeptAtExit(const KeptAtExit&) = delete;
    KeptAtExit& operator=(const KeptAtExit&) = delete;
};

// A request from outside to end the program (the session manager's last word, the platform's
// termination) that no close of the program's own started: it is the session's end.
class OutsideQuit : public QObject {
  public:
    explicit OutsideQuit(Form1& form1) : form1_(form1) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Quit && !form1_.closing() && !form1_.sessionEnded()) {
            form1_.sessionEnd(SessionEnd::Ending);
            QCoreApplication::exit(0);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    Form1& form1_;
};

// Tells the desktop what only the program's windows know: whether the main window is shown,
// and the Esc key its window receives (a desktop that claims keys from every other program
// claims no Esc).
class OwnWindowKeys : public QObject {
  public:
    OwnWindowKeys(platform::Desktop& desktop, QWidget& mainWindow)
        : desktop_(desktop), mainWindow_(mainWindow) {
        desktop_.mainWindowShown(mainWindow_.isVisible());
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched == &mainWindow_ && (type == QEvent::Show || type == QEvent::Hide)) {
            desktop_.mainWindowShown(type == QEvent::Show);
        }
        if (watched == &mainWindow_ && (type == QEvent::Hide || type == QEvent::WindowDeactivate)) {
            // The release of an Esc that hid the window, or that was held while the focus
            // went elsewhere, goes to another window: the key is up for the program now.
            escape(false, {});
        } else if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Taken where the desktop delivers it, the window, which sees each key once. The
            // widgets see it again for each parent of one that ignores it, and the program's
            // answer may run a message box's loop in between: a press seen again after the box
            // would count as a new one.
            if (key->key() == Qt::Key_Escape && !key->isAutoRepeat() &&
                watched == mainWindow_.windowHandle()) {
                const Qt::KeyboardModifiers mods = key->modifiers();
                escape(type == QEvent::KeyPress,
                       {mods.testFlag(Qt::ControlModifier), mods.testFlag(Qt::ShiftModifier)});
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    void escape(bool down, platform::PressModifiers mods) {
        if (down != escDown_) {
            escDown_ = down;
            desktop_.keyFromOwnWindow(kEscape, mods, down);
        }
    }

    static constexpr int kEscape = 27;
    platform::Desktop& desktop_;
    QWidget& mainWindow_;
    bool escDown_ = false;
};

// "--press <token>": what a shortcut of the desktop runs where the hotkeys are the desktop's own
// shortcuts (GNOME's custom ones). The press goes to the program that runs from this copy's
// folder, through its one-program guard; nothing starts when none runs, and no window opens.
int pressInRunningProgram(const char* token) {
    const storage::FolderChoice choice = storage::chooseProgramFolder(
        storage::executableFolder(), storage::userDataFolderFromEnvironment());
    using platform::linux_desktop::PressOutcome;
    switch (platform::linux_desktop::pressInRunningProgram(choice.folder.dir(), token)) {
        case PressOutcome::Taken:
            return 0;
        case PressOutcome::NotRunning:
            std::fprintf(stderr, "Tapvanix: not running from %s; the press is dropped\n",
                         choice.folder.dir().c_str());
            break;
        case PressOutcome::Refused:
            std::fprintf(stderr, "Tapvanix: the running program does not take this press\n");
            break;
        case PressOutcome::NoAnswer:
            std::fprintf(stderr, "Tapvanix: the running program did not answer\n");
            break;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--press") {
        return pressInRunningProgram(argv[2]);
    }
    QApplication qapp(argc, argv);
    // The window class the desktop matches its launcher by, whatever the command is called.
    QApplication::setApplicationName(QStringLiteral("Tapvane"));
    // The main window hidden to the tray is not the last window closing.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(qtui::art::icon());
    qtui::preferListFontForChinese();

    const std::optional<qtui::ScreenshotRequest> screenshot =
        qtui::parseScreenshotRequest(QApplication::arguments());

    // The pictures run on sample files, never on the user's.
    QTemporaryDir sampleFolder;
    const std::string executableDir = storage::executableFolder();
    storage::FolderChoice choice{storage::ProgramFolder(executableDir), false, {}};
    if (!screenshot) {
        choice =
            storage::chooseProgramFolder(executableDir, storage::userDataFolderFromEnvironment());
        std::fprintf(stderr, "Tapvanix: program folder %s\n", choice.folder.dir().c_str());
    }
    storage::ProgramFolder folder = choice.folder;
    if (screenshot) {
        if (!sampleFolder.isValid() || !qtui::writeSampleFiles(sampleFolder.path())) {
            std::fprintf(stderr, "cannot write the sample files\n");
            return 1;
        }
        folder = storage::ProgramFolder(qtui::utf8(sampleFolder.path()));
    }

    // One program per folder and user: a second start shows the first and ends, before it has
    // touched a file or the keyboard.
    platform::linux_desktop::SingleInstance instance(folder.dir());
    switch (instance.outcome()) {
        case platform::SingleInstanceOutcome::First:
            break;
        case platform::SingleInstanceOutcome::AskedTheOther:
            if (!instance.message().empty()) {
                std::fprintf(stderr, "Tapvanix: %s\n", instance.message().c_str());
            }
            return 0;
        case platform::SingleInstanceOutcome::Unguarded:
            std::fprintf(stderr,
                         "Tapvanix: %s; starting anyway, without the check for a program that "
                         "already runs from this folder.\n",
                         instance.message().c_str());
            break;
    }

    std::string whyNot;
    std::unique_ptr<platform::Desktop> desktop = platform::linux_desktop::openDesktop(&whyNot);
    if (!desktop) {
        return fail(qtui::qs(whyNot));
    }
    // What the desktop tells later (hotkeys it did not give) is shown in a box of its own once
    // the desktop's reading is over and the windows are there, one box at a time, the latest
    // words when more came meanwhile.
    struct LaterNotices {
        std::optional<std::string> waiting;
        bool showing = false;
        std::function<void()> show;
    } later;
    desktop->onNotice([&later, &qapp](const std::string& text) {
        std::fprintf(stderr, "Tapvanix: %s\n", text.c_str());
        const bool scheduled = later.waiting.has_value();
        later.waiting = text;
        if (!scheduled && later.show) {
            QTimer::singleShot(0, &qapp, later.show);
        }
    });
    const std::string notice = desktop->notice();
    if (!notice.empty()) {
        std::fprintf(stderr, "Tapvanix: %s\n", notice.c_str());
    }

    std::unique_ptr<platform::CurlNetwork> network;
    try {
        network = std::make_unique<platform::CurlNetwork>();
    } catch (const std::system_error& e) {
        return fail(QStringLiteral("Tapvanix 无法启动网络组件。\n\n") + qtui::qs(e.what()));
    }

    // Both backends answer on this thread once their descriptor is readable.
    QSocketNotifier networkReady(network->notifyFd(), QSocketNotifier::Read);
    QObject::connect(&networkReady, &QSocketNotifier::activated,
                     [&network] { network->deliverCompleted(); });
    QSocketNotifier keyActivity(desktop->wakeFd(), QSocketNotifier::Read);
    QObject::connect(&keyActivity, &QSocketNotifier::activated,
                     [&desktop] { desktop->processEvents(); });

    // An installed copy's icon is in the desktop's icon theme.
    std::string iconPath = storage::joinPath(executableDir, kIconFile);
    if (!storage::fileExists(iconPath)) {
        iconPath = choice.installed ? kThemeIcon : "";
    }
    qtui::QtShell shell(iconPath);
    platform::Platform platform{desktop->keys(),
                                desktop->pointer(),
                                desktop->sender(),
                                desktop->sound(),
                                desktop->clock(),
                                desktop->windows(),
                                shell,
                                *network};
    // Every window, message boxes included, reaches the desktop's operations from here on.
    qtui::useOwnWindows(&desktop->ownWindows());
    qtui::QtPrompts prompts;
    Application app(folder, platform, prompts, qtui::utf8(QApplication::applicationFilePath()));
    if (std::string noTray = desktop->noTrayMessage(); !noTray.empty()) {
        app.form1.setNoTrayMessage(std::move(noTray));
    }
    qtui::FrontEnd frontEnd(app, desktop->keys(), desktop->pointer());

    // What the desktop told meanwhile is shown now that there are windows.
    later.show = [&later, &prompts, &app] {
        if (later.showing) {
            return;
        }
        later.showing = true;
        while (later.waiting && !app.form1.sessionEnded()) {
            const std::string text = std::move(*later.waiting);
            later.waiting.reset();
            prompts.warning(app.form1.title(), text);
        }
        later.showing = false;
    };
    if (later.waiting) {
        QTimer::singleShot(0, &qapp, later.show);
    }

    // Every way the session can end keeps the user's work: the session manager's save request,
    // its last word, a termination signal, a connection to the desktop that breaks.
    KeptAtExit keptAtExit(app.form1);
    desktop->onConnectionLost([] {
        if (gForm1 != nullptr) {
            gForm1->sessionEnd(SessionEnd::DisplayLost);
        }
    });
    QObject::connect(&qapp, &QGuiApplication::commitDataRequest, &qapp,
                     [&app](QSessionManager&) { app.form1.sessionEnd(SessionEnd::Saving); });
    OutsideQuit outsideQuit(app.form1);
    qapp.installEventFilter(&outsideQuit);
    std::unique_ptr<QSocketNotifier> signalled;
    if (catchTerminationSignals()) {
        signalled = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalled.get(), &QSocketNotifier::activated, [&app] {
            char bytes[16];
            while (read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
            }
            app.form1.sessionEnd(SessionEnd::Ending);
            QCoreApplication::exit(0);
        });
    }
    std::unique_ptr<QSocketNotifier> knocked;
    if (instance.outcome() == platform::SingleInstanceOutcome::First) {
        knocked = std::make_unique<QSocketNotifier>(instance.fd(), QSocketNotifier::Read);
        QObject::connect(knocked.get(), &QSocketNotifier::activated, [&app, &instance, &desktop] {
            const auto press = [&desktop](std::string_view token) {
                return desktop->pressFromCommand(token);
            };
            if (instance.takeRequests(press) > 0) {
                app.form1.secondStartShow();
            }
        });
    }
    OwnWindowKeys ownWindowKeys(*desktop, frontEnd.mainWindow());
    qapp.installEventFilter(&ownWindowKeys);
    frontEnd.mainWindow().onSetAside = [&desktop](bool aside) { desktop->mainWindowShown(!aside); };
    prompts.setMainWindow(&frontEnd.mainWindow());
    frontEnd.start();
    // A signal that came while start-up waited at a message box has ended it already.
    if (app.form1.sessionEnded()) {
        return 0;
    }
    if (!choice.problem.empty()) {
        app.reportFolderProblem(choice.problem);
        if (app.form1.sessionEnded()) {
            return 0;
        }
    }
    // What does not work on this desktop, once the window is up.
    if (!notice.empty() && qtui::noticeIsNew(notice)) {
        prompts.information(app.form1.title(), notice);
        if (app.form1.sessionEnded()) {
            return 0;
        }
    }
    if (const std::string offer = desktop->offer(); !offer.empty()) {
        const bool yes = prompts.question(app.form1.title(), offer);
        if (app.form1.sessionEnded()) {
            return 0;
        }
        desktop->offerAnswered(yes);
    }
    if (screenshot) {
        qtui::takeScreenshot(frontEnd, *screenshot);
    }
    return QApplication::exec();
}
