/*
 * Pins versionText() to one exact string, to be edited with each release.
 */
#include "model/version.h"

#include <gtest/gtest.h>

TEST(Version, IsTheReleaseNumberWithoutLeadingZeros) {
    EXPECT_EQ(tapvane::versionText(), "1.1115.730");
}
