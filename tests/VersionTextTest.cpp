/*
 * Holds the version text, the window's and dialogs' texts and the table of block sums to an
 * expected release and to the image's own bytes. The expected release comes from a separate
 * header, so a wrong firmware constant cannot agree with itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "ExpectedRelease.h"
#include "control/Texts.h"
#include "update/FirmwareRelease.h"

namespace tarnwick {
namespace {

TEST(VersionText, ShowsMajorAndMinorInUpperCaseHex) {
    // The high byte loses its leading zero and the low byte keeps two digits: 0x0095 gives V0.95.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x0100, "V1.00"},  {0x0095, "V0.95"},  {0x010A, "V1.0A"},
        {0x1234, "V12.34"}, {0x1000, "V10.00"}, {0x0000, "V0.00"},
    };
    for (const auto& [version, text] : cases) EXPECT_EQ(FormatVersion(version), text);
}

TEST(FirmwareRelease, EveryTextNamesTheReleaseTheBuildWasGiven) {
    const std::string release = test::EXPECTED_RELEASE_TEXT;
    EXPECT_EQ(FIRMWARE_FILE_VERSION, test::EXPECTED_RELEASE);
    EXPECT_EQ(FormatVersion(FIRMWARE_FILE_VERSION), release);
    EXPECT_EQ(WindowCaption(), "Velmor Tarnwick Updater for Zandrel " + release);
    EXPECT_EQ(AboutText(), "Velmor Tarnwick Updater for Zandrel " + release +
                               "\nCopyright (C) 2026 Velmor. Released under the MIT licence.");
    EXPECT_EQ(OutcomeMessage({UpdateResult::Ok, 0x12AB}).text,
              "Update and Verify OK!\nCheckSum:0x000012AB\nRelease " + release);
}

TEST(FirmwareRelease, TableHoldsTheSumOfEachBlockOfTheImage) {
    for (std::uint32_t block = 0; block < BLOCK_COUNT; ++block) {
        // Starting anew for each block lets a failure name the block whose entry differs.
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < BLOCK_SIZE; ++i)
            sum += g_FirmwareImage[block * BLOCK_SIZE + i];
        EXPECT_EQ(sum, g_BlockChecksums[block]) << "block " << block;
    }
}

}  // namespace
}  // namespace tarnwick
