/*
 * Runs the storage layer's file functions against real folders and checks what they leave on disk.
 * Apart from the joinPath and executableFolder checks, a test gets its own TempFolder, fills it,
 * calls the function and then looks at contents, permissions and the list of entries. That list
 * matters as much as the return value, because a write goes through a hidden temporary file that
 * must be gone afterwards, whether the write worked or was refused. Later tests cover groups of
 * files replaced together, leftovers of ended processes and listings that hide them.
 */
#include "storage/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include "support/temp_folder.h"

namespace tapvane::storage {
namespace {

using test::TempFolder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Files, PathsKeepTheirUtf8Names) {
    TempFolder dir;
    // Characters outside ASCII plus a space: the entry on disk has to come back as the same UTF-8
    // bytes, which a conversion through a narrow system code page could not promise.
    const std::string name = "默认 方案.txt";
    ASSERT_TRUE(writeFileAtomic(joinPath(dir.root(), name), "x"));
    EXPECT_THAT(dir.entries(), ElementsAre(name));
    EXPECT_EQ(fromPath(toPath(dir.path(name))), dir.path(name));
    EXPECT_EQ(dir.read(name), "x");
}

TEST(Files, JoinPathAddsOneSeparator) {
    // preferred_separator is a wchar_t on Windows and a char elsewhere. It is an ASCII character
    // in both cases, so the cast loses nothing.
    const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
    EXPECT_EQ(joinPath("a", "b.ini"), "a" + sep + "b.ini");
    EXPECT_EQ(joinPath("a" + sep, "b.ini"), "a" + sep + "b.ini");
    // An empty folder adds no separator, since "/b.ini" would name a file in the root instead of
    // one in the current folder.
    EXPECT_EQ(joinPath("", "b.ini"), "b.ini");
}

TEST(Files, ResolveCaseFindsTheNameInAnyLetterCase) {
    TempFolder dir;
    dir.write("tapvane.INI", "1");
    dir.write("Sub/a.txt", "2");

    // The result carries the spelling found in the folder, not the one asked for, so it can be
    // used on file systems that tell letter case apart.
    EXPECT_EQ(resolveCase(dir.path("Tapvane.ini")), dir.path("tapvane.INI"));
    EXPECT_EQ(resolveCase(dir.path("tapvane.INI")), dir.path("tapvane.INI"));
    // A name with no match comes back unchanged, which lets a caller go on to create it.
    EXPECT_EQ(resolveCase(dir.path("missing.txt")), dir.path("missing.txt"));
    EXPECT_EQ(resolveCase(dir.path("Sub/A.txt")), joinPath(dir.path("Sub"), "a.txt"));
}

#ifndef _WIN32
// Needs a file system on which names differing in letter case are separate files.
TEST(Files, ResolveCaseChoosesAmongNamesDifferingOnlyInCase) {
    TempFolder dir;
    // Written in reverse of the expected order: "O" (0x4F) sorts before "o" (0x6F), so "Other.txt"
    // is first by name although "other.TXT" was created first.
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
    // The folder is "Sub" and is asked for as "sub". As the folder part is not matched in other
    // spellings, a.txt is not found and the path comes back as given.
    EXPECT_EQ(resolveCase(dir.path("sub/a.txt")), dir.path("sub/a.txt"));
}
#endif

TEST(Files, ReadFileGivesTheExactBytesOrNothing) {
    TempFolder dir;
    // The length is passed because the literal starts with a NUL, at which the constructor taking
    // only a pointer would stop and give an empty string. CR LF would show a read in text mode,
    // and 0xFF and 0x80 would show a read that expects UTF-8.
    const std::string bytes("\0\xFF\r\n\x80 binary\0", 12);
    dir.write("data.bin", bytes);
    dir.write("empty.txt", "");
    dir.makeFolder("folder.txt");

    EXPECT_EQ(readFile(dir.path("data.bin")), bytes);
    EXPECT_EQ(readFile(dir.path("DATA.BIN")), bytes);
    // An empty file gives an empty string, which callers can tell from the nullopt of a file that
    // could not be read.
    EXPECT_EQ(readFile(dir.path("empty.txt")), "");
    EXPECT_EQ(readFile(dir.path("missing.txt")), std::nullopt);
    // A folder counts as unreadable even though its name looks like a file's and exists.
    EXPECT_EQ(readFile(dir.path("folder.txt")), std::nullopt);
}

TEST(Files, ReadFileCopesWithAHundredMegabytes) {
    TempFolder dir;
    // 100u << 20 is 104,857,600 bytes.
    std::string bytes(100u << 20, 'x');
    // A different last byte shows a read that has the right length but lost or repeated its final
    // block.
    bytes.back() = 'y';
    dir.write("big.txt", bytes);
    const std::optional<std::string> read = readFile(dir.path("big.txt"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), bytes.size());
    // Compared inside EXPECT_TRUE so that a failure does not print both strings of a hundred
    // megabytes, as EXPECT_EQ would try to.
    EXPECT_TRUE(*read == bytes);
}

TEST(Files, WriteFileAtomicCreatesAndReplacesLeavingNothingBehind) {
    TempFolder dir;
    ASSERT_TRUE(writeFileAtomic(dir.path("a.txt"), "first"));
    EXPECT_EQ(dir.read("a.txt"), "first");
    // The 7 counts three letters, the NUL and three more letters. Content is written by its
    // length, so a NUL in the middle does not cut it short.
    ASSERT_TRUE(writeFileAtomic(dir.path("a.txt"), std::string("sec\0ond", 7)));
    EXPECT_EQ(dir.read("a.txt"), std::string("sec\0ond", 7));
    // Empty content is a valid write: the file stays and becomes empty.
    ASSERT_TRUE(writeFileAtomic(dir.path("a.txt"), ""));
    EXPECT_EQ(dir.read("a.txt"), "");
    EXPECT_THAT(dir.entries(), ElementsAre("a.txt"));
}

TEST(Files, WriteFileAtomicWritesToTheExistingSpelling) {
    TempFolder dir;
    dir.write("tapvane.INI", "old");
    // Without the lookup of the existing spelling, a file system that tells case apart would end
    // up with two files, the old one still holding "old".
    ASSERT_TRUE(writeFileAtomic(dir.path("Tapvane.ini"), "new"));
    EXPECT_THAT(dir.entries(), ElementsAre("tapvane.INI"));
    EXPECT_EQ(dir.read("tapvane.INI"), "new");
}

#ifndef _WIN32
TEST(Files, WriteFileAtomicKeepsPermissionBits) {
    TempFolder dir;
    dir.write("a.txt", "old");
    namespace fs = std::filesystem;
    // This is mode 0640. A new file under the common umask of 022 would get 0644, so the check
    // fails if the replacement does not take over the old file's mode.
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
    // Mode 0440: no write bit for anyone, which is what marks the file as read-only here.
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read;
    fs::permissions(dir.path("a.txt"), readOnly);
    EXPECT_FALSE(writeFileAtomic(dir.path("a.txt"), "new"));
    // Source and target are the same file. The source can be read, so the refusal comes from the
    // target lacking a write bit.
    EXPECT_FALSE(copyFileAtomic(dir.path("a.txt"), dir.path("a.txt")));
    EXPECT_EQ(dir.read("a.txt"), "old");
    EXPECT_EQ(fs::status(dir.path("a.txt")).permissions(), readOnly);
    EXPECT_THAT(dir.entries(), ElementsAre("a.txt"));

    // Mode 0460 gives the group a write bit while the owner still has none. The write is accepted,
    // so one write bit of anybody is enough to lift the refusal.
    fs::permissions(dir.path("a.txt"), readOnly | fs::perms::group_write);
    EXPECT_TRUE(writeFileAtomic(dir.path("a.txt"), "new"));
    EXPECT_EQ(dir.read("a.txt"), "new");
}
#endif

TEST(Files, WriteFileAtomicThroughASymbolicLinkReplacesTheFileItNames) {
    TempFolder dir;
    dir.write("real.txt", "old");
    // The relative target is resolved from the link's own folder, not from the working directory
    // of the test.
    std::filesystem::create_symlink("real.txt", dir.path("link.txt"));
    ASSERT_TRUE(writeFileAtomic(dir.path("link.txt"), "new"));
    // Renaming the temporary file onto the link's name would put a regular file in place of the
    // link and leave real.txt old, so the link has to be resolved before the rename.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link.txt")));
    EXPECT_EQ(dir.read("real.txt"), "new");
}
#endif

#ifndef _WIN32
// What a name is, and whether a write may replace it. Nothing but a regular file is replaced,
// and a link is followed only as the system's protected-symlinks rule would follow it: in a
// sticky folder anyone may write to, only a link of this user or of the folder's owner.
TEST(Files, OnlyRegularFilesAreReplacedAndLinksFollowedOnlyWhereSafe) {
    namespace fs = std::filesystem;
    // The effective user decides whether chown and mknod are permitted, so it is also what the
    // rows below are chosen by.
    const bool root = ::geteuid() == 0;
    const uid_t other = 4242, owner = 4343;  // users that are not this process's
    // One scene. It is built in a fresh folder, and expected is the outcome that both the check in
    // advance and the real write must give. needsRoot marks rows that hand files to other users,
    // which an ordinary process may not do.
    struct Case {
        const char* what;
        std::function<void(TempFolder&)> make;  // makes "shared/a.ini" (and what it names)
        WriteOutcome expected;
        bool needsRoot = false;
    };
    // Makes "shared" with mode 1777, as shared temporary folders usually have, then hands it to
    // folderOwner. The chown is left out when the folder is already this user's, so that rows
    // without needsRoot work for ordinary users.
    const auto sticky = [](TempFolder& d, uid_t folderOwner) {
        d.makeFolder("shared");
        fs::permissions(d.path("shared"), fs::perms::all | fs::perms::sticky_bit);
        if (folderOwner != ::geteuid()) {
            ASSERT_EQ(::chown(d.path("shared").c_str(), folderOwner, folderOwner), 0);
        }
    };
    const auto link = [](TempFolder& d, const std::string& to, uid_t linkOwner) {
        fs::create_symlink(to, d.path("shared/a.ini"));
        if (linkOwner != ::geteuid()) {
            // lchown changes the owner of the link itself. chown would follow the link and change
            // the file it names, leaving the link's owner as it was.
            ASSERT_EQ(::lchown(d.path("shared/a.ini").c_str(), linkOwner, linkOwner), 0);
        }
    };
    const Case cases[] = {
        {"a link to a FIFO",
         [&](TempFolder& d) {
             d.makeFolder("shared");
             // Opening a FIFO for reading can block until a writer turns up, so its kind has to be
             // found without such an open.
             ASSERT_EQ(::mkfifo(d.path("fifo").c_str(), 0644), 0);
             link(d, "../fifo", ::geteuid());
         },
         WriteOutcome::NotRegularFile},
        {"a FIFO itself",
         [&](TempFolder& d) {
             d.makeFolder("shared");
             ASSERT_EQ(::mkfifo(d.path("shared/a.ini").c_str(), 0644), 0);
         },
         WriteOutcome::NotRegularFile},
        // A device node of its own for the superuser (as /dev/null is), so a fault would
        // replace nothing of the system; others could not replace /dev/null anyway.
        {"a link through a link to a character device",
         [&](TempFolder& d) {
             d.makeFolder("shared");
             const std::string device = root ? d.path("null") : "/dev/null";
             if (root) {
                 ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             }
             // Two hops: shared/a.ini names ../hop, and hop names the device. Looking one link
             // deep would find another link, so the kind must be judged at the end of the chain.
             fs::create_symlink(device, d.path("hop"));
             link(d, "../hop", ::geteuid());
         },
         WriteOutcome::NotRegularFile},
        {"a folder",
         [&](TempFolder& d) { d.makeFolder("shared/a.ini"); },
         WriteOutcome::NotRegularFile},
        {"this user's link in a sticky shared folder",
         [&](TempFolder& d) {
             // Folder and link both belong to this user, so this row runs without the superuser.
             sticky(d, ::geteuid());
             link(d, "../target", ::geteuid());
         },
         WriteOutcome::Written},
        {"another user's link in a sticky shared folder of a third",
         [&](TempFolder& d) {
             // Three different users: the process is the superuser, the folder belongs to 4343 and
             // the link to 4242. The link's owner matches neither of the others, so it is not
             // followed.
             sticky(d, owner);
             link(d, "../target", other);
         },
         WriteOutcome::UnsafeLink, true},
        {"the folder owner's link in a sticky shared folder",
         [&](TempFolder& d) {
             // The link's owner is now 4343 like the folder's, and that match alone makes the link
             // acceptable.
             sticky(d, owner);
             link(d, "../target", owner);
         },
         WriteOutcome::Written, true},
        {"another user's link in a folder that is not sticky",
         [&](TempFolder& d) {
             d.makeFolder("shared");
             // Mode 0777 without the sticky bit. The rule is limited to sticky folders, so the
             // same foreign link is followed here.
             fs::permissions(d.path("shared"), fs::perms::all);
             link(d, "../target", other);
         },
         WriteOutcome::Written, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) {
            // A message and continue instead of GTEST_SKIP, which would end the whole test and
            // drop the rows that need no superuser.
            std::cout << "skipped (making a file another user's needs the superuser): " << c.what
                      << "\n";
            continue;
        }
        TempFolder dir;
        // Written for each scene, also where nothing links to it, so the check for "old" after a
        // refusal can be the same for all rows.
        dir.write("target", "old");
        c.make(dir);
        // An ASSERT that fails inside a lambda returns from that lambda only. Without this test
        // the loop would go on with a half-built scene.
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        const std::string name = dir.path("shared/a.ini");
        struct stat before {};
        // lstat describes the name itself. stat would follow a link and miss that the link had
        // been replaced.
        ASSERT_EQ(::lstat(name.c_str(), &before), 0);
        const std::vector<std::string> entries = dir.entries("shared");

        // The check in advance and the write have to agree, otherwise a caller could be told that
        // a file is writable and then be refused.
        EXPECT_EQ(checkWritable(name), c.expected);
        const WriteResult r = replaceFilesTogether({{name, "new", ""}});
        EXPECT_EQ(r.outcome, c.expected);
        if (c.expected == WriteOutcome::Written) {
            EXPECT_EQ(dir.read("target"), "new");
            EXPECT_TRUE(fs::is_symlink(name));
        } else {
            // The file reported is the name the caller passed, not the target its links lead to.
            EXPECT_EQ(r.file, name);
            EXPECT_FALSE(refusalText(r.outcome).empty());
            EXPECT_EQ(dir.read("target"), "old");
            struct stat after {};
            ASSERT_EQ(::lstat(name.c_str(), &after), 0);
            // st_mode holds the file type as well as the permission bits. Together with the inode
            // number it shows that the same object is still there and not a regular file under its
            // name.
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        EXPECT_EQ(dir.entries("shared"), entries);  // no temporary file left
    }
}

TEST(Files, CopiesKeepTheModeOfTheirSource) {
    namespace fs = std::filesystem;
    TempFolder dir;
    dir.write("private.txt", "secret");
    // Mode 0600. The copy and the backup below hold the same private text, so a default mode would
    // open it to other users.
    fs::permissions(dir.path("private.txt"), fs::perms::owner_read | fs::perms::owner_write);
    dir.write("shared.txt", "old");
    fs::permissions(dir.path("shared.txt"), fs::perms::owner_all | fs::perms::group_read);

    ASSERT_TRUE(copyFileAtomic(dir.path("private.txt"), dir.path("copy.txt")));
    // The third argument names a file whose mode a newly created target takes over, here the file
    // being backed up.
    ASSERT_TRUE(writeFileAtomic(dir.path("private.txt.bak"), "secret", dir.path("private.txt")));
    for (const char* made : {"copy.txt", "private.txt.bak"}) {
        EXPECT_EQ(fs::status(dir.path(made)).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write)
            << made;
    }
    // An existing target keeps its own.
    ASSERT_TRUE(copyFileAtomic(dir.path("private.txt"), dir.path("shared.txt")));
    // The target existed with mode 0740 and keeps it, although its new content comes from a file
    // with 0600.
    EXPECT_EQ(fs::status(dir.path("shared.txt")).permissions(),
              fs::perms::owner_all | fs::perms::group_read);
}
#endif

// Several files are replaced all together or not at all; what was refused is named.
TEST(Files, FilesWrittenTogetherAreAllReplacedOrNone) {
    TempFolder dir;
    dir.write("a.ini", "old a");
    dir.write("b.txt", "old b");
    // c.txt does not exist yet: a group may mix files to replace with files to create.
    ASSERT_TRUE(replaceFilesTogether({{dir.path("a.ini"), "new a", ""},
                                      {dir.path("b.txt"), "new b", ""},
                                      {dir.path("c.txt"), "new c", ""}})
                    .ok());
    EXPECT_EQ(dir.read("a.ini"), "new a");
    EXPECT_EQ(dir.read("b.txt"), "new b");
    EXPECT_EQ(dir.read("c.txt"), "new c");

    dir.makeFolder("folder.txt");
    // A name of 250 bytes fits the 255 that common file systems allow. The temporary name adds two
    // dots, a process id and ".tmp", at least 1 + 250 + 1 + 1 + 4 = 257 bytes, so it is creating
    // that file which fails.
    const std::string tooLong(250, 'x');  // its temporary file's name is longer than allowed
    for (const std::string& refused : {dir.path("folder.txt"), dir.path(tooLong)}) {
        SCOPED_TRACE(refused);
        // The refused file comes last, after one to replace and one to create. Both must be
        // untouched afterwards: a.ini keeps its text and new.ini does not appear in the listing.
        const WriteResult r = replaceFilesTogether({{dir.path("a.ini"), "newer a", ""},
                                                    {dir.path("new.ini"), "new", ""},
                                                    {refused, "x", ""}});
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.file, refused);
        EXPECT_EQ(dir.read("a.ini"), "new a");
        EXPECT_THAT(dir.entries(), ElementsAre("a.ini", "b.txt", "c.txt", "folder.txt"));
    }
}

#ifdef _WIN32
// Another program holds the last file open, sharing it for reading only: it cannot be replaced
// once the files before it were, so those are put back and a new one is removed again.
TEST(Files, AFileHeldOpenPutsBackTheFilesReplacedBeforeIt) {
    TempFolder dir;
    dir.write("a.ini", "old a");
    dir.write("b.txt", "old b");
    // Sharing for reading without write or delete sharing lets others read b.txt, while Windows
    // refuses to rename another file over it.
    const HANDLE held = CreateFileW(toPath(dir.path("b.txt")).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const WriteResult r = replaceFilesTogether({{dir.path("a.ini"), "new a", ""},
                                                {dir.path("new.ini"), "new", ""},
                                                {dir.path("b.txt"), "new b", ""}});
    // Released before the folder is cleaned up, because a file held open without delete sharing
    // cannot be deleted.
    CloseHandle(held);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.file, dir.path("b.txt"));
    EXPECT_EQ(dir.read("a.ini"), "old a");
    EXPECT_EQ(dir.read("b.txt"), "old b");
    // Neither new.ini nor a temporary file or saved copy of a.ini may remain after the files are
    // put back.
    EXPECT_THAT(dir.entries(), ElementsAre("a.ini", "b.txt"));
}
#endif

TEST(Files, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    TempFolder dir;
    dir.write("plain.txt", "not a folder");
    dir.write("kept/a.txt", "old");
    // The target name is taken by a folder that is not empty: it is not replaced.
    dir.write("kept/busy.txt/inside", "x");

    // A missing parent folder is an error and is not created, as the last listing of this test
    // shows.
    EXPECT_FALSE(writeFileAtomic(dir.path("missing/a.txt"), "new"));
    EXPECT_FALSE(writeFileAtomic(dir.path("plain.txt/a.txt"), "new"));
    EXPECT_FALSE(writeFileAtomic(dir.path("kept/busy.txt"), "new"));
    // A path that ends in a separator has no file name to write to.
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
        // These names carry this process's own id, so they stand exactly where the write below
        // would put its temporary file.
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
    // Cuts the process id out of the name. For ".Tapvane.txt.1234.tmp" the prefix has 13
    // characters and ".tmp" has 4, so 21 - 13 - 4 = 4 characters are taken from position 13.
    const std::string ourId = ours.substr(std::string(".Tapvane.txt.").size(),
                                          ours.size() - std::string(".Tapvane.txt.").size() - 4);
    // The first three are to be removed: leading dot, a name with tapvane in some letter case, the
    // id of an ended process, optionally "-" and a number, then ".tmp". The others each break one
    // condition: the id of this running process (twice), another program's name, an "x" before the
    // id, no leading dot, "-" without a number, and an ordinary file.
    for (const std::string& name : std::vector<std::string>{
             ".Tapvane.txt." + ended + ".tmp", ".tapvane.INI." + ended + "-3.tmp",
             ".方案_tapvane.txt." + ended + ".tmp", ours, ".Tapvane.ini." + ourId + "-1.tmp",
             ".notes.txt." + ended + ".tmp", ".Tapvane.txt.x" + ended + ".tmp",
             "Tapvane.txt." + ended + ".tmp", ".Tapvane.txt." + ended + "-.tmp", "Tapvane.txt"}) {
        dir.write(name, "x");
    }
    // Its name fits the pattern, but it is a folder, so it stays together with its content.
    dir.write(".Tapvane.inf." + ended + ".tmp/inner", "folder, not a file");

    EXPECT_EQ(removeStaleTemporaries(dir.root()), 3);
    EXPECT_THAT(
        dir.entries(),
        ::testing::UnorderedElementsAre(
            ours, ".Tapvane.ini." + ourId + "-1.tmp", ".notes.txt." + ended + ".tmp",
            ".Tapvane.txt.x" + ended + ".tmp", "Tapvane.txt." + ended + ".tmp",
            ".Tapvane.txt." + ended + "-.tmp", "Tapvane.txt", ".Tapvane.inf." + ended + ".tmp"));
    // A folder that does not exist counts as having nothing to remove, not as an error.
    EXPECT_EQ(removeStaleTemporaries(dir.root() + "/missing"), 0);
}

TEST(Files, CopyFileAtomic) {
    TempFolder dir;
    dir.write("from.txt", "content");
    dir.write("to.txt", "old");
    EXPECT_TRUE(copyFileAtomic(dir.path("FROM.txt"), dir.path("to.txt")));
    EXPECT_EQ(dir.read("to.txt"), "content");

    // The source must be read before the target is touched, or a missing source would leave to.txt
    // empty.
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

    // The folder is empty, so std::filesystem::remove would delete it. removeFile has to check the
    // kind first.
    EXPECT_FALSE(removeFile(dir.path("folder")));
    EXPECT_FALSE(removeFile(dir.path("missing.txt")));
    EXPECT_TRUE(removeFile(dir.path("scheme.txt")));
    EXPECT_FALSE(fileExists(dir.path("Scheme.TXT")));
    EXPECT_THAT(dir.entries(), ElementsAre("folder"));
}

TEST(Files, ListFilesGivesVisibleFilesInCaseInsensitiveOrder) {
    TempFolder dir;
    // Byte order would put "C.txt" first. Ignoring case puts it after "b.txt", and "_" (0x5F)
    // comes before "a" (0x61) because letters compare as lower case. The Chinese name sorts after
    // the ASCII ones, and the dot file is left out.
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
    // "A.txt" and "a.txt" are equal when case is ignored, so the exact bytes decide: 0x41 before
    // 0x61. Without that second step their order would depend on how the folder lists them.
    EXPECT_THAT(listFiles(dir.root()), ElementsAre("A.txt", "a.txt", "B.txt", "b.txt"));
}
#endif

#ifdef __linux__
TEST(Files, ExecutableFolderHoldsTheRunningProgram) {
    const std::string folder = executableFolder();
    // Without a trailing separator the result can go straight into joinPath.
    EXPECT_FALSE(folder.ends_with("/"));
    // Holds as long as the test program is built under the name unit_tests.
    EXPECT_TRUE(fileExists(joinPath(folder, "unit_tests")));
}
#endif

}  // namespace
}  // namespace tapvane::storage
