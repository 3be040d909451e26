// Saves killed at random moments. A child process saves two versions of a file one after the
// other, over and over, and is killed with SIGKILL after a random delay; every time, the file
// must be one of the two versions, byte for byte. A kill leaves at most a hidden temporary file
// beside it, which the program's start-up clean-up removes before the next round.
//
// TAPVANE_CRASH_KILLS sets the number of kills of every test and TAPVANE_CRASH_SEED the random
// seed (printed by every test, so a failure can be replayed). The defaults (300 kills of the
// whole list save, whose two saves of 1.5 MB with their flushes take a good tenth of a second,
// and 500 each of the INI write and the scheme copy) keep the three within a minute or two;
// TAPVANE_CRASH_KILLS=1000 is the longer run.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/position_line.h"
#include "model/position_list.h"
#include "storage/codepage.h"
#include "storage/files.h"
#include "storage/ini.h"
#include "storage/list_file.h"
#include "storage/settings.h"
#include "support/temp_folder.h"

namespace tapvane::storage {
namespace {

using tapvane::test::TempFolder;

int killCount(int byDefault) {
    const char* text = std::getenv("TAPVANE_CRASH_KILLS");
    return text ? std::max(1, std::atoi(text)) : byDefault;
}

unsigned seed() {
    const char* text = std::getenv("TAPVANE_CRASH_SEED");
    return text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : std::random_device()();
}

// One watched file and the two contents it may have.
struct Watched {
    std::string name;
    std::string a;
    std::string b;
};

struct Tally {
    int kills = 0;
    int sawA = 0;
    int sawB = 0;
    int torn = 0;
    int leftovers = 0;  // hidden temporary files a kill left behind
};

void sleepMicroseconds(long us) {
    timespec t{us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&t, &t) != 0) {
    }
}

// Runs the saves in a child that is killed `kills` times, and checks the watched files
// after each kill. The child always starts with the save that changes the first watched file,
// so every round catches a real replacement at some stage; the file holds version a before
// the first round.
Tally killRepeatedly(int kills, const TempFolder& dir, const std::vector<Watched>& watched,
                     const std::function<void()>& saveA, const std::function<void()>& saveB) {
    const auto runChild = [&](bool atA, bool forever) {
        do {
            (atA ? saveB : saveA)();
            (atA ? saveA : saveB)();
        } while (forever);
        _exit(0);
    };

    // The kill moments spread over the time a child takes for its first two saves, fork
    // included, measured here.
    long pairMicros = 0;
    for (int i = 0; i < 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            runChild(true, false);
        }
        waitpid(child, nullptr, 0);
        const auto took = std::chrono::steady_clock::now() - start;
        pairMicros = std::max<long>(
            pairMicros, std::chrono::duration_cast<std::chrono::microseconds>(took).count());
    }

    const unsigned s = seed();
    std::printf("seed %u; a child's first two saves take %ld us\n", s, pairMicros);
    std::mt19937 rng(s);
    std::uniform_int_distribution<long> delay(0, pairMicros);

    Tally tally;
    bool atA = !watched.empty() && dir.read(watched.front().name) == watched.front().a;
    for (int i = 0; i < kills; ++i) {
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            runChild(atA, true);
        }
        if (child < 0) {
            ADD_FAILURE() << "fork failed";
            break;
        }
        sleepMicroseconds(delay(rng));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        ++tally.kills;

        bool whole = true;
        for (const Watched& w : watched) {
            const std::string now = dir.read(w.name);
            if (now == w.a) {
                ++tally.sawA;
            } else if (now == w.b) {
                ++tally.sawB;
            } else {
                whole = false;
                ADD_FAILURE() << w.name << " is neither version after kill " << i << " ("
                              << now.size() << " bytes)";
            }
        }
        tally.torn += whole ? 0 : 1;
        atA = !watched.empty() && dir.read(watched.front().name) == watched.front().a;
        // What the program does at its next start: the killed save's temporary file goes.
        tally.leftovers += storage::removeStaleTemporaries(dir.root());
        for (const std::string& entry : dir.entries()) {
            EXPECT_FALSE(entry.front() == '.' && entry.ends_with(".tmp"))
                << entry << " is still there after kill " << i;
        }
    }
    std::printf(
        "%d kills: %d torn; files seen as the first version %d times, as the second %d; "
        "%d temporary files left by kills\n",
        tally.kills, tally.torn, tally.sawA, tally.sawB, tally.leftovers);
    return tally;
}

PositionList bigList(const std::string& text) {
    PositionList list;
    for (std::size_t i = 0; i < PositionList::kCapacity; ++i) {
        const std::string n = std::to_string(i);
        list.append(
            fullLayout(n, std::to_string(i % 1080), "单击.左键", "Ctrl+Shift+F" + n, text + n));
    }
    return list;
}

std::string savedList(const PositionList& list) {
    std::string text;
    for (const std::string& line : list.lines()) {
        text += line + "\r\n";
    }
    return encodeAnsi(text);
}

TEST(KilledSaves, TheListAndSettingsAreAlwaysOneVersionOrTheOther) {
    TempFolder dir;
    const ProgramFolder folder(dir.root());
    const PositionList a = bigList("甲`{Space`}");
    const PositionList b = bigList("乙乙`{Enter`}");
    ClickOptions oa;
    ClickOptions ob;
    ob.returnAfterClick = ob.windowOnTop = ob.doubleClick = ob.rightButton = true;
    ob.clickHintSound = false;

    const auto saveA = [&] { savePara(folder, a, oa); };
    const auto saveB = [&] { savePara(folder, b, ob); };
    saveB();
    const std::string iniB = dir.read("Tapvane.ini");
    saveA();
    const std::string iniA = dir.read("Tapvane.ini");
    ASSERT_EQ(dir.read("Tapvane.txt"), savedList(a));
    ASSERT_GT(savedList(a).size(), 1u << 20);

    const int kills = killCount(300);
    const Tally t = killRepeatedly(
        kills, dir, {{"Tapvane.txt", savedList(a), savedList(b)}, {"Tapvane.ini", iniA, iniB}},
        saveA, saveB);
    EXPECT_EQ(t.torn, 0);
    EXPECT_EQ(t.kills, kills);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"Tapvane.ini", "Tapvane.txt"}));
}

TEST(KilledSaves, AnIniFileIsAlwaysOneVersionOrTheOther) {
    TempFolder dir;
    // A settings file with other sections around the one written, some hundred kilobytes.
    std::string text = "[First]\r\nPage=http://example.org/\r\n[Main]\r\n";
    for (int i = 0; i < 4000; ++i) {
        text += "key" + std::to_string(i) + "=值" + std::to_string(i * 7) + "\r\n";
    }
    text += "[Last]\r\nk=1\r\n";
    dir.write("Tapvane.ini", encodeAnsi(text));
    const std::string file = dir.path("Tapvane.ini");
    const std::string valueA(300, 'a');
    const std::string valueB = "方案二";

    const auto saveA = [&] { WriteIniKey("Main", "CurrentConfigFile", valueA, file); };
    const auto saveB = [&] { WriteIniKey("Main", "CurrentConfigFile", valueB, file); };
    saveB();
    const std::string afterB = dir.read("Tapvane.ini");
    saveA();
    const std::string afterA = dir.read("Tapvane.ini");
    ASSERT_EQ(ReadIniKey("Main", "CurrentConfigFile", file), valueA);
    ASSERT_EQ(ReadIniKey("Last", "k", file), "1");

    const Tally t =
        killRepeatedly(killCount(500), dir, {{"Tapvane.ini", afterA, afterB}}, saveA, saveB);
    EXPECT_EQ(t.torn, 0);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"Tapvane.ini"}));
}

TEST(KilledSaves, ASchemeCopyIsAlwaysOneVersionOrTheOther) {
    TempFolder dir;
    const std::string a = savedList(bigList("一"));
    const std::string b = savedList(bigList("二二"));
    dir.write("a_tapvane.txt", a);
    dir.write("b_tapvane.txt", b);
    const std::string target = dir.path("办公室_tapvane.txt");

    const auto saveA = [&] { copyFileAtomic(dir.path("a_tapvane.txt"), target); };
    const auto saveB = [&] { copyFileAtomic(dir.path("b_tapvane.txt"), target); };
    saveA();

    const Tally t =
        killRepeatedly(killCount(500), dir, {{"办公室_tapvane.txt", a, b}}, saveA, saveB);
    EXPECT_EQ(t.torn, 0);
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"a_tapvane.txt", "b_tapvane.txt", "办公室_tapvane.txt"}));
    EXPECT_EQ(dir.read("a_tapvane.txt"), a);
    EXPECT_EQ(dir.read("b_tapvane.txt"), b);
}

}  // namespace
}  // namespace tapvane::storage
