/*
 * Runs the program's picture modes: the command line is turned into a request, a folder is filled
 * with sample data, and the requested window is opened through the same forms that the user's
 * actions reach. The picture is taken later from a timer, so the event loop must run after
 * takeScreenshot() returns. The timer's callback also ends that loop and sets the exit code.
 */
#include "ui/qt/screenshots.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <cstdio>

#include "model/position_line.h"
#include "storage/codepage.h"
#include "storage/files.h"
#include "storage/program_folder.h"
#include "storage/settings.h"
#include "ui/qt/front_end.h"
#include "ui/qt/qt_text.h"

namespace tapvane::qtui {

namespace {

// Time for the window manager to map the windows and for the cursor sampler to run once.
constexpr int kSettleMs = 800;

}  // namespace

std::optional<ScreenshotRequest> parseScreenshotRequest(const QStringList& arguments) {
    // The program's own name counts as the first argument, so option and file make three; a
    // missing file name or an extra argument gives nullopt.
    if (arguments.size() != 3) {
        return std::nullopt;
    }
    const QString& option = arguments[1];
    if (option == QLatin1String("--screenshot-main")) {
        return ScreenshotRequest{Screenshot::Main, arguments[2]};
    }
    if (option == QLatin1String("--screenshot-dialog")) {
        return ScreenshotRequest{Screenshot::Dialog, arguments[2]};
    }
    if (option == QLatin1String("--screenshot-open")) {
        return ScreenshotRequest{Screenshot::Open, arguments[2]};
    }
    return std::nullopt;
}

bool writeSampleFiles(const QString& folder) {
    const storage::ProgramFolder dir(utf8(folder));
    const std::string lines[] = {
        fullLayout("356", "218", kTypeSingleLeft, "F2", encodeTypedText("你好，世界")),
        fullLayout("1024", "640", kTypeDoubleLeft, "Ctrl+F3", ""),
        fullLayout("88", "1050", kTypeDefault, "Shift+Q", encodeTypedText("user@example.com\r\n")),
        fullLayout("1500", "96", kTypeSingleRight, "Ctrl+Shift+5", ""),
        newPositionLayout("640", "480"),
    };
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    bool ok = storage::writeFileAtomic(dir.fn(), storage::encodeAnsi(text));
    storage::ClickOptions options;
    options.returnAfterClick = true;
    // The write stands before "&& ok" so that it is still tried after an earlier failure, while ok
    // stays false once anything has failed.
    ok = storage::writeOptions(dir.sfn(), options) && ok;
    for (const char* scheme : {"日常办公", "网页填表", "游戏挂机"}) {
        // The schemes are copies of the two files written above, so those writes have to come
        // first.
        ok = storage::copyFileAtomic(dir.sfn(), dir.schemeIni(scheme)) && ok;
        ok = storage::copyFileAtomic(dir.fn(), dir.schemeTxt(scheme)) && ok;
    }
    return ok;
}

void takeScreenshot(FrontEnd& frontEnd, const ScreenshotRequest& request) {
    Application& app = frontEnd.app();
    QWidget* window = &frontEnd.mainWindow();
    // The first line, the one with a typed text, as the current one.
    app.form1.listSelectionChanged({0}, 0);
    frontEnd.mainWindow().listChanged();
    if (request.what == Screenshot::Dialog) {
        app.form1.openPositionDialog();
        window = &frontEnd.positionDialog();
    } else if (request.what == Screenshot::Open) {
        app.form3.menuCommand(SchemeMenuItem::Open);
        window = &frontEnd.openDialog();
    }
    const QString file = request.file;
    // The callback runs after this function has returned, hence the file name is captured by
    // value. With the window as context, the timer is dropped if the window is destroyed first.
    QTimer::singleShot(kSettleMs, window, [window, file] {
        // grab() renders the widget itself, so the window frame and anything lying over it on the
        // screen stay out of the picture.
        const bool saved = window->grab().save(file, "PNG");
        if (!saved) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        }
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

}  // namespace tapvane::qtui
