/*
 * Tests the update check piece by piece and as a whole. cutVersion takes the text after the first
 * VER= out of a page, parseDottedVersion turns such a text into numbers, and compareVersions
 * orders two lists of them. evaluateUpdatePage is run over whole pages with 1.1115.730 as the
 * running version, and must give both a kind and the version text it found. The tests share no
 * state and can run in any order.
 */
#include "help/update_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tapvane;

namespace {

using Kind = UpdateCheckResult::Kind;

}  // namespace

TEST(UpdateCheck, ReadsTheVersionFromThePageAndComparesItWithTheRunningOne) {
    struct Case {
        std::string body;
        Kind kind;
        std::string latest;
    };
    // The version comes back trimmed but otherwise as the page spells it, so 01.1115.0731 keeps
    // its zeros while comparing as 1.1115.731. Only the lower-case <wbr> is dropped; <WBR> stays
    // in the text and spoils the version.
    const Case cases[] = {
        {"xxVER=1.1115.730[`]yy", Kind::Current, "1.1115.730"},
        {"VER=1.11<wbr>15.731[`]", Kind::Newer, "1.1115.731"},
        {"VER=1.1115.730 [`]", Kind::Current, "1.1115.730"},
        {"<p>VER=\r\n 1.1115.731\t[`]</p>", Kind::Newer, "1.1115.731"},
        {"VER=1.1115.729[`]", Kind::Older, "1.1115.729"},
        // Parts compare as numbers, not as text.
        {"VER=1.999.999[`]", Kind::Older, "1.999.999"},
        {"VER=1.1115.73[`]", Kind::Older, "1.1115.73"},
        {"VER=1.1116[`]", Kind::Newer, "1.1116"},
        {"VER=2[`]", Kind::Newer, "2"},
        {"VER=1.1115.730.0[`]", Kind::Current, "1.1115.730.0"},
        {"VER=1.1115[`]", Kind::Older, "1.1115"},
        {"VER=1.1115.730.1[`]", Kind::Newer, "1.1115.730.1"},
        {"VER=01.1115.0731[`]", Kind::Newer, "01.1115.0731"},
        // The first marker counts; a second one ends its version even without "[`]".
        {"VER=1.1115.731[`]VER=9.9.9[`]", Kind::Newer, "1.1115.731"},
        {"VER=1.1115.729VER=9.9.9", Kind::Older, "1.1115.729"},
        // Without an end mark the version runs to the end of the page.
        {"VER=1.1115.731", Kind::Newer, "1.1115.731"},
        {"VER=1.1115.731</body>", Kind::NoVersion, ""},
        {"no marker here", Kind::NoVersion, ""},
        {"ver=1.1115.731[`]", Kind::NoVersion, ""},
        {"", Kind::NoVersion, ""},
        {"VER=abc", Kind::NoVersion, ""},
        {"VER=[`]1.1115.731", Kind::NoVersion, ""},
        {"VER=1.1115.731<WBR>[`]", Kind::NoVersion, ""},
        {"VER=1..2[`]", Kind::NoVersion, ""},
        {"VER=1.2.[`]", Kind::NoVersion, ""},
        {"VER=-1.2[`]", Kind::NoVersion, ""},
        {"VER=1.2 3[`]", Kind::NoVersion, ""},
        {"VER=１.２[`]", Kind::NoVersion, ""},  // full-width digits
        {"VER=1234567890.1[`]", Kind::NoVersion, ""},
        {"VER=1.1.1.1.1.1.1.1.1[`]", Kind::NoVersion, ""},
    };
    for (const Case& c : cases) {
        // All cases share the two checks below, so the page text is what tells a failing case
        // apart.
        SCOPED_TRACE(c.body);
        const UpdateCheckResult r = evaluateUpdatePage(true, c.body, "1.1115.730");
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.latest, c.latest);
    }
}

TEST(UpdateCheck, AMissingPageIsUnreachableWhateverItsBody) {
    // The body alone would give Newer, since 9 is above 1; only the false flag can make the result
    // Unreachable.
    const UpdateCheckResult r = evaluateUpdatePage(false, "VER=9.9.9[`]", "1.1115.730");
    EXPECT_EQ(r.kind, Kind::Unreachable);
    EXPECT_EQ(r.latest, "");
}

TEST(UpdateCheck, CutVersionLeavesTrimmingToTheCaller) {
    EXPECT_EQ(cutVersion("xxVER=1.1115.730[`]yy"), std::optional<std::string>("1.1115.730"));
    EXPECT_EQ(cutVersion("VER= 1.2 [`]"), std::optional<std::string>(" 1.2 "));
    EXPECT_EQ(cutVersion("VER=<wbr>1<wbr>.<wbr>2<wbr>"), std::optional<std::string>("1.2"));
    // A marker with nothing after it gives an empty text, which is not the same as nullopt, the
    // answer when there is no marker.
    EXPECT_EQ(cutVersion("VER="), std::optional<std::string>(""));
    EXPECT_EQ(cutVersion("VE R=1.2"), std::nullopt);
}

TEST(UpdateCheck, ParsesDottedNumbersWithinBounds) {
    using V = std::vector<long>;
    EXPECT_EQ(parseDottedVersion("1.1115.730"), V({1, 1115, 730}));
    EXPECT_EQ(parseDottedVersion(" 7 \r\n"), V({7}));
    // Eight parts are the most accepted; the list of bad texts below has one with nine.
    EXPECT_EQ(parseDottedVersion("1.2.3.4.5.6.7.8"), V({1, 2, 3, 4, 5, 6, 7, 8}));
    // Nine digits are the most a part may have, which still fits a 32-bit long; 1000000000 is
    // refused below.
    EXPECT_EQ(parseDottedVersion("999999999.0"), V({999999999, 0}));
    for (const char* bad : {"", "  ", ".", "1.", ".1", "1..2", "1.2.3.4.5.6.7.8.9", "1000000000",
                            "+1", "1e3", "1,2", "1.2a"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parseDottedVersion(bad), std::nullopt);
    }
    EXPECT_EQ(parseDottedVersion(std::string(65, '1')), std::nullopt);
}

TEST(UpdateCheck, MissingTrailingPartsCountAsZero) {
    EXPECT_EQ(compareVersions({1, 2}, {1, 2, 0, 0}), 0);
    EXPECT_LT(compareVersions({1, 2}, {1, 2, 0, 1}), 0);
    // The first differing part decides: 10 is above 9, so the 99 no longer matters.
    EXPECT_GT(compareVersions({1, 10}, {1, 9, 99}), 0);
    EXPECT_LT(compareVersions({}, {0, 0, 1}), 0);
}
