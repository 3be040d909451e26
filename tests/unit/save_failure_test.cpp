#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "storage/files.h"
#include "support/form1_fixture.h"

namespace tapvane::testing {
namespace {

using ::testing::ElementsAre;

struct SaveFailure : Form1Test {
    // A folder in place of a working file is refused for what it is, and named.
    static std::string refused(const std::string& name) {
        return "warn: 保存失败：“" + name + "”" +
               storage::refusalText(storage::WriteOutcome::NotRegularFile) +
               captions::kSaveRefusedEnd;
    }
    const std::string warning = refused("Tapvane.txt");

    // A folder where the list file should be: the list cannot be written, and the folder
    // with what it holds must survive every attempt.
    void blockList() {
        std::filesystem::remove_all(tmp.path("Tapvane.txt"));
        tmp.write("Tapvane.txt/inside", "kept");
    }
    void unblockList() { std::filesystem::remove_all(tmp.path("Tapvane.txt")); }
};

TEST_F(SaveFailure, IsReportedOnceUntilASaveGoesThroughAgain) {
    writeList({"1 2 默认 F1", "3 4 默认 F2"});
    start();
    blockList();

    form.listSelectionChanged({0}, 0);
    form.listKeyDown(vk::kDelete, false);  // deletes the line and saves
    form.savePara();
    form.savePara();
    EXPECT_THAT(scripted.shown, ElementsAre(warning));
    EXPECT_EQ(scripted.titles.back(), form.title());
    EXPECT_EQ(tmp.read("Tapvane.txt/inside"), "kept");
    // The settings file is not held back by the list.
    EXPECT_TRUE(tmp.exists("Tapvane.ini"));

    unblockList();
    form.savePara();
    EXPECT_EQ(scripted.shown.size(), 1u);
    EXPECT_EQ(tmp.read("Tapvane.txt"), storage::encodeAnsi("   3    4      默认  F2 \r\n"));

    blockList();
    form.savePara();
    form.savePara();
    EXPECT_THAT(scripted.shown, ElementsAre(warning, warning));
}

TEST_F(SaveFailure, AtExitIsReportedBeforeTheProgramEnds) {
    start();
    std::filesystem::remove_all(tmp.path("Tapvane.ini"));
    tmp.makeFolder("Tapvane.ini");
    scripted.answers = {true, false};  // exit: yes; save as a scheme: no
    form.close();
    EXPECT_EQ(scripted.shown.at(1), refused("Tapvane.ini"));
    EXPECT_TRUE(view.quitCalled);
}

}  // namespace
}  // namespace tapvane::testing
