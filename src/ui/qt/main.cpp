// The Linux desktop program: Qt 6 widgets over the X11 backend and the libcurl network.

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "app/application.h"
#include "platform/curl/curl_network.h"
#include "platform/x11/x11_platform.h"
#include "storage/files.h"
#include "storage/program_folder.h"
#include "ui/qt/art.h"
#include "ui/qt/fonts.h"
#include "ui/qt/front_end.h"
#include "ui/qt/qt_prompts.h"
#include "ui/qt/qt_shell.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/screenshots.h"

using namespace tapvane;

namespace {

// The icon the build puts beside the executable, for the shortcuts.
constexpr const char* kIconFile = "Tapvanix.png";

int fail(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tapvanix"), text, QMessageBox::Ok);
    qtui::useChineseButtonCaptions(box);
    box.exec();
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    // The main window hidden to the tray is not the last window closing.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(qtui::art::icon());
    qtui::preferListFontForChinese();

    const std::optional<qtui::ScreenshotRequest> screenshot =
        qtui::parseScreenshotRequest(QApplication::arguments());

    std::string whyNot;
    std::unique_ptr<platform::x11::X11Platform> x11 = platform::x11::X11Platform::open(&whyNot);
    if (!x11) {
        return fail(
            QStringLiteral("Tapvanix 需要在 X11 图形会话中运行，才能使用全局热键和鼠标点击。") +
            QStringLiteral("\n\n") + qtui::qs(whyNot));
    }
    if (x11->isXWayland()) {
        std::fprintf(stderr,
                     "Tapvanix: running on XWayland; clicks and hotkeys reach X11 programs "
                     "only.\n");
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
    QSocketNotifier keyActivity(x11->connectionFd(), QSocketNotifier::Read);
    QObject::connect(&keyActivity, &QSocketNotifier::activated, [&x11] { x11->processEvents(); });

    // The pictures run on sample files, never on the user's.
    QTemporaryDir sampleFolder;
    storage::ProgramFolder folder = storage::ProgramFolder::ofExecutable();
    if (screenshot) {
        if (!sampleFolder.isValid() || !qtui::writeSampleFiles(sampleFolder.path())) {
            std::fprintf(stderr, "cannot write the sample files\n");
            return 1;
        }
        folder = storage::ProgramFolder(qtui::utf8(sampleFolder.path()));
    }

    const std::string iconPath = storage::joinPath(storage::executableFolder(), kIconFile);
    qtui::QtShell shell(storage::fileExists(iconPath) ? iconPath : std::string());
    platform::Platform platform{*x11, *x11, *x11, *x11, *x11, *x11, shell, *network};
    qtui::QtPrompts prompts;
    Application app(folder, platform, prompts, qtui::utf8(QApplication::applicationFilePath()));
    qtui::FrontEnd frontEnd(app, *x11, *x11);
    prompts.setMainWindow(&frontEnd.mainWindow());
    frontEnd.start();
    if (screenshot) {
        qtui::takeScreenshot(frontEnd, *screenshot);
    }
    return QApplication::exec();
}
