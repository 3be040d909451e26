// The real program started on files made elsewhere: a list longer than it holds, settings and
// pointer files its writer would not give back as they were, a list it cannot read. It tells
// the user once at start-up, and however it ends (a termination signal, its "退出" label) every
// original is still on disk, as it was or in its copy.

#include "program_fixture.h"

#include <sys/stat.h>

#include "model/position_line.h"
#include "storage/list_file.h"

namespace tapvane::x11test {
namespace {

enum class End { Signal, ExitLabel };
void PrintTo(End end, std::ostream* os) {
    *os << (end == End::Signal ? "SIGTERM" : "the exit label");
}

class OddFiles : public Program, public ::testing::WithParamInterface<End> {
  protected:
    // Ends the program the way the test is about; true once it has ended.
    bool end(Window main) {
        if (GetParam() == End::Signal) {
            kill(program_->pid(), SIGTERM);
        } else {
            exitThroughLabel(main);
        }
        return program_->exited(60s);
    }

    // The file's original bytes are on disk: in the file itself, or in its copy.
    bool kept(const std::string& name, const std::string& original) {
        return tmp.read(name) == original ||
               (tmp.exists(name + ".bak") && tmp.read(name + ".bak") == original);
    }
};

TEST_P(OddFiles, AnOverlongListAndSettingsTheWriterWouldChangeAreKept) {
    std::string list;
    for (std::size_t i = 0; i < PositionList::kCapacity + 2; ++i) {
        list += std::to_string(10 + i % 500) + " 20 默认 F3\r\n";
    }
    list = storage::encodeAnsi(list);
    // Bare line feeds, a line that is no key, no end on the last line.
    const std::string settings = "[Main]\nClickHintSound=0\nwritten by hand\n[Other]\nk=v";
    const std::string pointer = "\x01\x02garbage\r";
    tmp.write("Tapvane.txt", list);
    tmp.write("Tapvane.ini", settings);
    tmp.write("Tapvane.inf", pointer);
    start();
    const Window main = answerStartupBox();
    ASSERT_NE(main, 0u);
    EXPECT_EQ(waitForBox(1s), 0u) << "one box for all of it";

    ASSERT_TRUE(end(main)) << "the program did not end";
    EXPECT_EQ(tmp.read("Tapvane.txt.bak"), list);
    EXPECT_EQ(tmp.read("Tapvane.ini.bak"), settings);
    EXPECT_TRUE(kept("Tapvane.inf", pointer));
    // The program saved what it holds.
    EXPECT_EQ(storage::ReadIniKey("Main", "ClickHintSound", tmp.path("Tapvane.ini")), "0");
    EXPECT_EQ(storage::ReadIniKey("Other", "k", tmp.path("Tapvane.ini")), "v");
    EXPECT_EQ(storage::loadedLines(tmp.read("Tapvane.txt"), kLeft).size(), PositionList::kCapacity);
}

// A list file the user running the program may not read. The superuser reads every file, so as
// root the program runs as the user "nobody".
TEST_P(OddFiles, AnUnreadableListKeepsItsBytes) {
    const std::string list = storage::encodeAnsi("800 600 单击.左键 F3\r\n");
    tmp.write("Tapvane.txt", list);
    // Write-only: a file nobody may write to is left alone by every writer anyway.
    chmod(tmp.path("Tapvane.txt").c_str(), S_IWUSR);
    tmp.makeFolder("home");
    std::vector<std::string> command = {tmp.path("Tapvane")};
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0) {
            GTEST_SKIP() << "running as root without setpriv: no unprivileged user to run as";
        }
        for (const auto& entry : fs::recursive_directory_iterator(tmp.root())) {
            lchown(entry.path().c_str(), 65534, 65534);
        }
        chown(tmp.root().c_str(), 65534, 65534);
        command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                         "--clear-groups", "--"});
    }
    program_ = std::make_unique<Child>(command, environmentFor(tmp.path("home")));
    ASSERT_TRUE(program_->started());
    const Window main = answerStartupBox();
    ASSERT_NE(main, 0u);
    EXPECT_EQ(waitForBox(1s), 0u) << "one box for all of it";
    if (GetParam() == End::Signal) {
        // A capture with F12 goes into the list in memory and is saved at once: the save
        // writes nothing over the file (and, told at start-up, adds no box).
        press({XK_F12});
    }

    ASSERT_TRUE(end(main)) << "the program did not end";
    chmod(tmp.path("Tapvane.txt").c_str(), 0600);
    EXPECT_EQ(tmp.read("Tapvane.txt"), list);
    EXPECT_FALSE(tmp.exists("Tapvane.txt.bak"));
    EXPECT_TRUE(tmp.exists("Tapvane.ini")) << "the options are still saved";
}

INSTANTIATE_TEST_SUITE_P(Ends, OddFiles, ::testing::Values(End::Signal, End::ExitLabel),
                         [](const ::testing::TestParamInfo<End>& info) {
                             return std::string(info.param == End::Signal ? "Sigterm"
                                                                          : "ExitLabel");
                         });

}  // namespace
}  // namespace tapvane::x11test
