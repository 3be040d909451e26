// A click and an arrow key in the main window's list while it holds a line of three million
// characters, beside the same gestures on an ordinary line. The window is drawn offscreen; each
// figure includes the redraw the gesture causes. Prints figures.

#include <QApplication>
#include <QListView>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/application.h"
#include "model/position_line.h"
#include "platform/fake/fake_platform.h"
#include "storage/codepage.h"
#include "storage/files.h"
#include "ui/qt/front_end.h"
#include "../measure.h"

using namespace tapvane;
using tapvane::bench::measure;
using Clock = std::chrono::steady_clock;

namespace {

// Drops messages and answers no to questions at once, so no prompt sent here can hold up the
// unattended run.
class NoPrompts : public Prompts {
  public:
    void information(const std::string&, const std::string&) override {}
    void warning(const std::string&, const std::string&) override {}
    void plain(const std::string&, const std::string&) override {}
    bool question(const std::string&, const std::string&) override { return false; }
};


}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication is constructed, since Qt picks its platform plugin there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() /
        ("tapvane-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
    fs::create_directories(dir);

    constexpr std::size_t kHugeChars = 3'000'000;
    std::string text;
    for (int i = 0; i < 20; ++i) {
        // Row 10 alone gets the huge text, with x = 100 and hotkey F2 (10 % 9 + 1); its neighbours
        // stay short for comparison.
        text += fullLayout(std::to_string(10 * i), "20", "默认", "F" + std::to_string(i % 9 + 1),
                           i == 10 ? std::string(kHugeChars, 'x') : "你好") +
                "\r\n";
    }
    // The list has to be on disk before the application below is built on this folder and started.
    storage::writeFileAtomic((dir / "Tapvane.txt").string(), storage::encodeAnsi(text));
    {
        // The enclosing block destroys these objects before the folder is removed, in reverse
        // order, so ui goes before the app and fake it was built from.
        platform::FakePlatform fake;
        NoPrompts prompts;
        Application app(storage::ProgramFolder(dir.string()), fake.platform(), prompts,
                        "/opt/tapvane/Tapvane");
        qtui::FrontEnd ui(app, fake, fake);
        // Both hooks are set before start(), so they are already in place when the window comes
        // up.
        ui.mainWindow().trayCheck = [] { return true; };
        ui.mainWindow().onQuit = [] {};
        ui.start();
        // Handles the events queued by start() before any row's position is asked for.
        QApplication::processEvents();
        // Found by object name, so renaming list1 in the window means changing it here too.
        auto* list = ui.mainWindow().findChild<QListView*>(QStringLiteral("list1"));
        std::printf("list of %zu lines, line 10 of %zu characters\n", app.form1.list().size(),
                    app.form1.list().line(10).size());
        auto clickRow = [&](int row) {
            // visualRect gives viewport coordinates, so the click goes to the viewport and not to
            // the list itself.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                              list->visualRect(list->model()->index(row, 0)).center());
            // repaint() draws at once, where update() would only queue the drawing and leave it
            // out of the timed step.
            list->viewport()->repaint();
        };
        auto key = [&](Qt::Key k) {
            QTest::keyClick(list, k);
            list->viewport()->repaint();
        };
        const int runs = 15;
        // Going to row 9 first makes the click on row 10 a real change of row in every run; the
        // figure covers both clicks.
        measure("click on the huge line", runs, [&] {
            clickRow(9);
            clickRow(10);
        });
        measure("click on an ordinary line", runs, [&] {
            clickRow(10);
            clickRow(9);
        });
        // The click puts the current row back to 9, so Down lands on row 10 each time.
        measure("arrow key onto the huge line", runs, [&] {
            clickRow(9);
            key(Qt::Key_Down);
        });
    }
    std::error_code ec;
    // With an error code, a failed removal doesn't throw, and the exit status stays 0.
    fs::remove_all(dir, ec);
    return 0;
}
