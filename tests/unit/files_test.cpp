#include "storage/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace tapvane::storage {
namespace {

using test::TempFolder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Files, PathsKeepTheirUtf8Names) {
    TempFolder dir;
    const std::string name = "默认 方案.txt";
    ASSERT_TRUE(writeFileAtomic(joinPath(dir.root(), name), "x"));
    EXPECT_THAT(dir.entries(), ElementsAre(name));
    EXPECT_EQ(fromPath(toPath(dir.path(name))), dir.path(name));
    EXPECT_EQ(dir.read(name), "x");
}

TEST(Files, JoinPathAddsOneSeparator) {
    const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
    EXPECT_EQ(joinPath("a", "b.ini"), "a" + sep + "b.ini");
    EXPECT_EQ(joinPath("a" + sep, "b.ini"), "a" + sep + "b.ini");
    EXPECT_EQ(joinPath("", "b.ini"), "b.ini");
}

TEST(Files, ResolveCaseFindsTheNameInAnyLetterCase) {
    TempFolder dir;
    dir.write("tapvane.INI", "1");
    dir.write("Sub/a.txt", "2");

    EXPECT_EQ(resolveCase(dir.path("Tapvane.ini")), dir.path("tapvane.INI"));
    EXPECT_EQ(resolveCase(dir.path("tapvane.INI")), dir.path("tapvane.INI"));
    EXPECT_EQ(resolveCase(dir.path("missing.txt")), dir.path("missing.txt"));
    EXPECT_EQ(resolveCase(dir.path("Sub/A.txt")), joinPath(dir.path("Sub"), "a.txt"));
}

#ifndef _WIN32
TEST(Files, ResolveCaseChoosesAmongNamesDifferingOnlyInCase) {
    TempFolder dir;
    dir.write("other.TXT", "1");
    dir.write("Other.txt", "2");
    dir.write("exact.txt", "3");
    dir.write("EXACT.txt", "4");
    // The first in name order, whatever order the folder lists them in.
    EXPECT_EQ(resolveCase(dir.path("OTHER.txt")), dir.path("Other.txt"));
    // An exact match always wins.
    EXPECT_EQ(resolveCase(dir.path("exact.txt")), dir.path("exact.txt"));
    // Only the last component is looked up.
    dir.write("Sub/a.txt", "5");
    EXPECT_EQ(resolveCase(dir.path("sub/a.txt")), dir.path("sub/a.txt"));
}
#endif

TEST(Files, ReadFileGivesTheExactBytesOrNothing) {
    TempFolder dir;
    const std::string bytes("\0\xFF\r\n\x80 binary\0", 12);
    dir.write("data.bin", bytes);
    dir.write("empty.txt", "");
    dir.makeFolder("folder.txt");

    EXPECT_EQ(readFile(dir.path("data.bin")), bytes);
    EXPECT_EQ(readFile(dir.path("DATA.BIN")), bytes);
    EXPECT_EQ(readFile(dir.path("empty.txt")), "");
    EXPECT_EQ(readFile(dir.path("missing.txt")), std::nullopt);
    EXPECT_EQ(readFile(dir.path("folder.txt")), std::nullopt);
}

TEST(Files, ReadFileCopesWithAHundredMegabytes) {
    TempFolder dir;
    std::string bytes(100u << 20, 'x');
    bytes.back() = 'y';
    dir.write("big.txt", bytes);
    const std::optional<std::string> read = readFile(dir.path("big.txt"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), bytes.size());
    EXPECT_TRUE(*read == bytes);
}

TEST(Files, WriteFileAtomicCreatesAndReplacesLeavingNothingBehind) {
    TempFolder dir;
    ASSERT_TRUE(writeFileAtomic(dir.path("a.txt"), "first"));
    EXPECT_EQ(dir.read("a.txt"), "first");
    ASSERT_TRUE(writeFileAtomic(dir.path("a.txt"), std::string("sec\0ond", 7)));
    EXPECT_EQ(dir.read("a.txt"), std::string("sec\0ond", 7));
    ASSERT_TRUE(writeFileAtomic(dir.path("a.txt"), ""));
    EXPECT_EQ(dir.read("a.txt"), "");
    EXPECT_THAT(dir.entries(), ElementsAre("a.txt"));
}

TEST(Files, WriteFileAtomicWritesToTheExistingSpelling) {
    TempFolder dir;
    dir.write("tapvane.INI", "old");
    ASSERT_TRUE(writeFileAtomic(dir.path("Tapvane.ini"), "new"));
    EXPECT_THAT(dir.entries(), ElementsAre("tapvane.INI"));
    EXPECT_EQ(dir.read("tapvane.INI"), "new");
}

#ifndef _WIN32
TEST(Files, WriteFileAtomicKeepsPermissionBits) {
    TempFolder dir;
    dir.write("a.txt", "old");
    namespace fs = std::filesystem;
    const fs::perms chosen = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(dir.path("a.txt"), chosen);
    ASSERT_TRUE(writeFileAtomic(dir.path("a.txt"), "new"));
    EXPECT_EQ(fs::status(dir.path("a.txt")).permissions(), chosen);
}

#ifndef _WIN32
// Even for the superuser, whom permission bits do not stop, and for whom the rename alone would
// have replaced the file. (Windows has one read-only attribute instead of these bits.)
TEST(Files, AReadOnlyFileIsNotReplaced) {
    TempFolder dir;
    dir.write("a.txt", "old");
    namespace fs = std::filesystem;
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read;
    fs::permissions(dir.path("a.txt"), readOnly);
    EXPECT_FALSE(writeFileAtomic(dir.path("a.txt"), "new"));
    EXPECT_FALSE(copyFileAtomic(dir.path("a.txt"), dir.path("a.txt")));
    EXPECT_EQ(dir.read("a.txt"), "old");
    EXPECT_EQ(fs::status(dir.path("a.txt")).permissions(), readOnly);
    EXPECT_THAT(dir.entries(), ElementsAre("a.txt"));

    fs::permissions(dir.path("a.txt"), readOnly | fs::perms::group_write);
    EXPECT_TRUE(writeFileAtomic(dir.path("a.txt"), "new"));
    EXPECT_EQ(dir.read("a.txt"), "new");
}
#endif

TEST(Files, WriteFileAtomicThroughASymbolicLinkReplacesTheFileItNames) {
    TempFolder dir;
    dir.write("real.txt", "old");
    std::filesystem::create_symlink("real.txt", dir.path("link.txt"));
    ASSERT_TRUE(writeFileAtomic(dir.path("link.txt"), "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link.txt")));
    EXPECT_EQ(dir.read("real.txt"), "new");
}
#endif

TEST(Files, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    TempFolder dir;
    dir.write("plain.txt", "not a folder");
    dir.write("kept/a.txt", "old");
    // The target name is taken by a folder that is not empty: the final rename fails after the
    // temporary file has been written.
    dir.write("kept/busy.txt/inside", "x");

    EXPECT_FALSE(writeFileAtomic(dir.path("missing/a.txt"), "new"));
    EXPECT_FALSE(writeFileAtomic(dir.path("plain.txt/a.txt"), "new"));
    EXPECT_FALSE(writeFileAtomic(dir.path("kept/busy.txt"), "new"));
    EXPECT_FALSE(writeFileAtomic(dir.root() + "/", "new"));

    EXPECT_EQ(dir.read("plain.txt"), "not a folder");
    EXPECT_EQ(dir.read("kept/a.txt"), "old");
    EXPECT_THAT(dir.entries("kept"), ElementsAre("a.txt", "busy.txt"));
    EXPECT_THAT(dir.entries(), ElementsAre("kept", "plain.txt"));
}

TEST(Files, TemporaryNamesAreHiddenFromListings) {
    TempFolder dir;
    for (unsigned attempt : {0u, 1u, 7u}) {
        const std::string name = temporaryName("Tapvane.txt", attempt);
        EXPECT_EQ(name.front(), '.');
        EXPECT_TRUE(name.ends_with(".tmp")) << name;
        dir.write(name, "stale");
    }
    dir.write("Tapvane.txt", "x");
    EXPECT_THAT(listFiles(dir.root()), ElementsAre("Tapvane.txt"));
    // Stale temporary files of a killed process do not block the next write.
    EXPECT_TRUE(writeFileAtomic(dir.path("Tapvane.txt"), "y"));
    EXPECT_EQ(dir.read("Tapvane.txt"), "y");
}

TEST(Files, StaleTemporariesOfEndedSavesAreRemoved) {
    TempFolder dir;
    // No process has this id on Linux (ids stay below 2^22) or on Windows.
    const std::string ended = "4000000001";
    const std::string ours = temporaryName("Tapvane.txt");
    const std::string ourId = ours.substr(std::string(".Tapvane.txt.").size(),
                                          ours.size() - std::string(".Tapvane.txt.").size() - 4);
    for (const std::string& name : std::vector<std::string>{
             ".Tapvane.txt." + ended + ".tmp", ".tapvane.INI." + ended + "-3.tmp",
             ".方案_tapvane.txt." + ended + ".tmp", ours, ".Tapvane.ini." + ourId + "-1.tmp",
             ".notes.txt." + ended + ".tmp", ".Tapvane.txt.x" + ended + ".tmp",
             "Tapvane.txt." + ended + ".tmp", ".Tapvane.txt." + ended + "-.tmp", "Tapvane.txt"}) {
        dir.write(name, "x");
    }
    dir.write(".Tapvane.inf." + ended + ".tmp/inner", "folder, not a file");

    EXPECT_EQ(removeStaleTemporaries(dir.root()), 3);
    EXPECT_THAT(
        dir.entries(),
        ::testing::UnorderedElementsAre(
            ours, ".Tapvane.ini." + ourId + "-1.tmp", ".notes.txt." + ended + ".tmp",
            ".Tapvane.txt.x" + ended + ".tmp", "Tapvane.txt." + ended + ".tmp",
            ".Tapvane.txt." + ended + "-.tmp", "Tapvane.txt", ".Tapvane.inf." + ended + ".tmp"));
    EXPECT_EQ(removeStaleTemporaries(dir.root() + "/missing"), 0);
}

TEST(Files, CopyFileAtomic) {
    TempFolder dir;
    dir.write("from.txt", "content");
    dir.write("to.txt", "old");
    EXPECT_TRUE(copyFileAtomic(dir.path("FROM.txt"), dir.path("to.txt")));
    EXPECT_EQ(dir.read("to.txt"), "content");

    EXPECT_FALSE(copyFileAtomic(dir.path("missing.txt"), dir.path("to.txt")));
    EXPECT_EQ(dir.read("to.txt"), "content");
}

TEST(Files, ExistsAndRemoveTakeFilesOnly) {
    TempFolder dir;
    dir.write("Scheme.TXT", "x");
    dir.makeFolder("folder");

    EXPECT_TRUE(fileExists(dir.path("scheme.txt")));
    EXPECT_FALSE(fileExists(dir.path("folder")));
    EXPECT_FALSE(fileExists(dir.path("missing.txt")));

    EXPECT_FALSE(removeFile(dir.path("folder")));
    EXPECT_FALSE(removeFile(dir.path("missing.txt")));
    EXPECT_TRUE(removeFile(dir.path("scheme.txt")));
    EXPECT_FALSE(fileExists(dir.path("Scheme.TXT")));
    EXPECT_THAT(dir.entries(), ElementsAre("folder"));
}

TEST(Files, ListFilesGivesVisibleFilesInCaseInsensitiveOrder) {
    TempFolder dir;
    for (const char* name : {"b.txt", "a.txt", "C.txt", "默认.txt", ".hidden", "_x.txt"}) {
        dir.write(name, "x");
    }
    dir.makeFolder("dir.txt");
    EXPECT_THAT(listFiles(dir.root()),
                ElementsAre("_x.txt", "a.txt", "b.txt", "C.txt", "默认.txt"));
    EXPECT_THAT(listFiles(dir.path("missing")), IsEmpty());
}

#ifndef _WIN32
TEST(Files, ListFilesOrdersNamesDifferingOnlyInCaseByExactName) {
    TempFolder dir;
    for (const char* name : {"b.txt", "a.txt", "B.txt", "A.txt"}) {
        dir.write(name, "x");
    }
    EXPECT_THAT(listFiles(dir.root()), ElementsAre("A.txt", "a.txt", "B.txt", "b.txt"));
}
#endif

#ifdef __linux__
TEST(Files, ExecutableFolderHoldsTheRunningProgram) {
    const std::string folder = executableFolder();
    EXPECT_FALSE(folder.ends_with("/"));
    EXPECT_TRUE(fileExists(joinPath(folder, "unit_tests")));
}
#endif

}  // namespace
}  // namespace tapvane::storage
