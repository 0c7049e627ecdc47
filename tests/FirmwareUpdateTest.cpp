/*
 * Runs whole updates on a simulated accessory and checks the reports sent, the resulting flash,
 * the progress and the message shown. Most tests build a Rig, inject a fault and click once; the
 * click returns when the update is over, so results can be read straight away. With no monitor
 * running, the sequence of writes and replies is fixed, which lets a test aim a fault at one exact
 * step by its number. The test of the wrapping total drives FirmwareUpdate directly, because it
 * needs its own checksum table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "ExpectedMessages.h"
#include "RecordingView.h"
#include "control/Texts.h"
#include "control/UpdaterController.h"
#include "sim/SimulatedBackend.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using sim::Faults;
using sim::SimulatedAccessory;
using sim::SimulatedBackend;
using test::ExpectedCaption;
using test::ExpectedText;
using test::RecordingView;

constexpr int SHORT_REPLY_LIMIT_MS = 30;
// Writes of a full update: the version query, 19 per written block, the final version query.
constexpr int WRITES_PER_BLOCK = 1 + 16 + 1 + 1;
// 1 + 23 * 19 + 1 = 439: of the 24 blocks, block 22 is not written.
constexpr int FULL_UPDATE_WRITES = 1 + 23 * WRITES_PER_BLOCK + 1;
constexpr bool SHIFT = true;

// Number of the first write that belongs to block i.
int FirstWriteOfBlock(int block) {
    // Write 1 is the version query, so block 0 starts at 2. Block 22 sends nothing, so block 23
    // moves up by one block and starts at 2 + 22 * 19 = 420. From the returned number, +0 is the
    // erase, +1 to +16 the data, +17 the program command and +18 the checksum query.
    return 2 + (block - (block > 22 ? 1 : 0)) * WRITES_PER_BLOCK;
}

// Builds a command as the accessory receives it, for feeding it directly without a link.
std::array<std::uint8_t, 64> Command(std::uint8_t code, std::uint32_t address, std::uint8_t field) {
    Report report{};
    PutCommandHeader(report, code);
    PutLe32(report, POS_ADDRESS, address);
    report[POS_BLOCK_FIELD] = field;
    std::array<std::uint8_t, 64> wire{};
    // Skips the report-ID byte, which is not part of the 64 bytes the accessory takes.
    std::copy(report.begin() + 1, report.end(), wire.begin());
    return wire;
}

// One accessory and the controller of a window on it; the monitor is not started, so nothing but
// the click talks to the accessory.
struct Rig {
    // Tests that click without force rely on the default version 0x0095 being below the built-in
    // release.
    explicit Rig(SimulatedAccessory accessory = SimulatedAccessory(0x0095), Faults faults = {}) {
        id = backend.Add(std::move(accessory));
        backend.SetFaults(id, faults);
    }

    // Clicks Update, and returns the one message it showed.
    RecordingView::Message Click(bool force = false) {
        controller.Click(force);
        // The count covers the Rig's whole life, so this helper suits one click per Rig. It is an
        // EXPECT because a gtest ASSERT can't be used in a function that returns a value, which is
        // why the empty case is handled again below.
        EXPECT_EQ(view.Messages().size(), 1u);
        EXPECT_FALSE(view.WaitCursor());
        EXPECT_FALSE(controller.Link().IsBusy());
        return view.Messages().empty() ? RecordingView::Message{} : view.Messages().back();
    }

    // Returns a copy, so a snapshot taken before an update isn't changed by it.
    std::vector<std::uint8_t> Flash() {
        std::vector<std::uint8_t> flash;
        backend.WithAccessory(
            id, [&](SimulatedAccessory& a) { flash.assign(a.Flash().begin(), a.Flash().end()); });
        return flash;
    }

    // The backend and view come before the controller that refers to them. The constructor adds
    // the accessory once all three exist, which is early enough because nothing searches before a
    // click.
    SimulatedBackend backend;
    int id = 0;
    RecordingView view;
    UpdaterController controller{
        backend, view, {.busyPause = 0ms, .replyTimeoutMs = SHORT_REPLY_LIMIT_MS}};
};

TEST(FirmwareUpdate, FullUpdateWritesEveryBlockButTwentyTwoAndReportsTheTotal) {
    Rig rig;
    // Block 22 holds something of its own that the update must leave alone.
    rig.backend.WithAccessory(rig.id, [](SimulatedAccessory& a) {
        // Handed straight to the accessory, so these reports don't appear in the backend's record
        // and the count of 439 below still holds.
        a.Receive(Command(CMD_ERASE_BLOCK, BlockAddress(22), 22));
        for (int i = 0; i < 16; ++i) a.Receive(std::array<std::uint8_t, 64>{0x22, 0x22});
        // Address 0 does no harm here: the data goes to the block that the erase named.
        a.Receive(Command(CMD_PROGRAM_BLOCK, 0, 0));
    });
    const auto flashBefore = rig.Flash();
    const std::vector<std::uint8_t> block22Before(flashBefore.begin() + 22 * 1024,
                                                  flashBefore.begin() + 23 * 1024);
    // Makes sure the preparation took; otherwise an untouched block 22 would prove little.
    ASSERT_EQ(block22Before[0], 0x22);
    const auto message = rig.Click();

    const auto received = rig.backend.Received(rig.id);
    ASSERT_EQ(received.size(), std::size_t{FULL_UPDATE_WRITES});
    EXPECT_EQ(received.front()[2], CMD_READ_VERSION);
    EXPECT_EQ(received.back()[2], CMD_READ_VERSION);
    // Index of the current block's erase command; index 0 is the version query.
    std::size_t at = 1;
    for (std::uint32_t block = 0; block < BLOCK_COUNT; ++block) {
        // Leaves at where it is, since no reports are sent for this block.
        if (block == SKIPPED_BLOCK) continue;
        EXPECT_EQ(received[at][2], CMD_ERASE_BLOCK);
        EXPECT_EQ(GetLe32(received[at], 5), BlockAddress(block));
        EXPECT_EQ(received[at][9], block);
        for (std::size_t piece = 0; piece < 16; ++piece) {
            const auto expected = g_FirmwareImage.begin() + block * 1024 + piece * 64;
            EXPECT_TRUE(std::equal(expected, expected + 64, received[at + 1 + piece].begin() + 1))
                << "block " << block << " piece " << piece;
        }
        EXPECT_EQ(received[at + 17][2], CMD_PROGRAM_BLOCK);
        EXPECT_EQ(received[at + 18][2], CMD_READ_CHECKSUM);
        EXPECT_EQ(GetLe32(received[at + 18], 5), BlockAddress(block));
        // A count of 1, so the sum covers this block alone, unlike the 24-block query of an
        // identification.
        EXPECT_EQ(received[at + 18][9], 1);
        at += WRITES_PER_BLOCK;
    }

    const auto flash = rig.Flash();
    for (std::uint32_t block = 0; block < BLOCK_COUNT; ++block) {
        const auto written = flash.begin() + block * 1024;
        if (block == SKIPPED_BLOCK) {
            EXPECT_TRUE(std::equal(block22Before.begin(), block22Before.end(), written));
        } else {
            EXPECT_TRUE(std::equal(written, written + 1024, g_FirmwareImage.begin() + block * 1024))
                << "block " << block;
        }
    }

    EXPECT_EQ(message.text, test::SuccessText());
    EXPECT_EQ(message.caption, "OK");
    EXPECT_EQ(rig.controller.State().lastOutcome->checksumTotal, test::ReleaseTotal());
    // One step for each of the 24 blocks, the skipped one included, and one for the final version
    // check.
    EXPECT_EQ(rig.view.Progress(), 25);
    EXPECT_EQ(rig.view.VersionText(), test::EXPECTED_RELEASE_TEXT);
    const auto outcome = rig.controller.State().lastOutcome;
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->result, UpdateResult::Ok);
    EXPECT_EQ(outcome->checksumTotal, test::ReleaseTotal());
}

TEST(FirmwareUpdate, InstallsTheImageFileTheBuildWasGivenAndNamesItsVersion) {
    std::ifstream file(test::EXPECTED_IMAGE_PATH, std::ios::binary);
    ASSERT_TRUE(file) << test::EXPECTED_IMAGE_PATH;
    // Stream-buffer iterators take the raw bytes; formatted extraction would skip those that look
    // like whitespace.
    const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(file), {}};
    // The block comparisons below index up to the full image size, so a shorter file has to stop
    // the test here.
    ASSERT_EQ(image.size(), FIRMWARE_IMAGE_SIZE);
    SimulatedAccessory accessory(0x0001);
    // The accessory takes its new version from what is written into it, not from the program.
    accessory.versionAfterUpdate = test::EXPECTED_RELEASE;
    Rig rig(accessory);

    const auto message = rig.Click();

    const auto flash = rig.Flash();
    for (std::uint32_t block = 0; block < BLOCK_COUNT; ++block) {
        if (block == SKIPPED_BLOCK) continue;
        EXPECT_TRUE(std::equal(image.begin() + block * 1024, image.begin() + (block + 1) * 1024,
                               flash.begin() + block * 1024))
            << "block " << block;
    }
    EXPECT_EQ(message.text, test::SuccessText());
    EXPECT_NE(message.text.find(std::string("\nRelease ") + test::EXPECTED_RELEASE_TEXT),
              std::string::npos);
    EXPECT_EQ(rig.view.VersionText(), test::EXPECTED_RELEASE_TEXT);
}

TEST(FirmwareUpdate, VersionGateRefusesAnyVersionNotBelowTheReleaseUnlessForced) {
    struct Case {
        std::uint16_t version;
        bool force;
        UpdateResult result;
    };
    // Around the built-in release, whichever the build was given.
    constexpr std::uint16_t RELEASE = test::EXPECTED_RELEASE;
    constexpr std::uint16_t BELOW = RELEASE - 1;
    constexpr std::uint16_t ABOVE = RELEASE + 1;
    const Case cases[] = {
        {BELOW, false, UpdateResult::Ok},
        {RELEASE, false, UpdateResult::VersionEqual},
        {ABOVE, false, UpdateResult::VersionHigher},
        {BELOW, SHIFT, UpdateResult::Ok},
        {RELEASE, SHIFT, UpdateResult::Ok},
        {ABOVE, SHIFT, UpdateResult::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.version << " forced " << c.force);
        // A fresh Rig for each case, as one update would change the accessory's version for the
        // next.
        Rig rig{SimulatedAccessory(c.version)};
        const auto message = rig.Click(c.force);
        EXPECT_EQ(message.caption, ExpectedCaption(c.result));
        if (c.result == UpdateResult::Ok) {
            // A forced click skips no step: it sends the same 439 writes as an ordinary update.
            EXPECT_EQ(rig.backend.Received(rig.id).size(), std::size_t{FULL_UPDATE_WRITES});
        } else {
            EXPECT_EQ(message.text, ExpectedText(c.result));
            EXPECT_EQ(rig.backend.Received(rig.id).size(), 1u) << "only the version query goes out";
        }
    }
}

TEST(FirmwareUpdate, ChecksumMismatchAtBlockFiveStopsAfterFiveSteps) {
    Rig rig;
    // Block 5 is written correctly but reports a sum that is one too high, so the comparison alone
    // fails.
    rig.backend.WithAccessory(rig.id, [](SimulatedAccessory& a) { a.checksumOffsets[5] = 1; });
    const auto message = rig.Click();

    EXPECT_EQ(message.text, ExpectedText(UpdateResult::ChecksumMismatch));
    EXPECT_EQ(message.caption, "Error");
    EXPECT_EQ(rig.view.Progress(), 5);
    const auto received = rig.backend.Received(rig.id);
    // 2 + 6 * 19 - 1 = 115 reports: the version query and 19 for each of blocks 0 to 5.
    EXPECT_EQ(received.size(), std::size_t(FirstWriteOfBlock(6) - 1)) << "nothing after block 5";
    EXPECT_EQ(received.back()[2], CMD_READ_CHECKSUM);
    const auto flash = rig.Flash();
    // Six blocks match, not five: block 5 was programmed before its sum was queried, and the
    // failure doesn't undo it.
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 6 * 1024, g_FirmwareImage.begin()));
}

TEST(FirmwareUpdate, EachFailedWriteEndsTheUpdateWithItsMessage) {
    struct Case {
        int write;
        UpdateResult result;
        int progress;
    };
    // Block 3 starts at write 59, so its two cases hit the first data report, 60, and the last,
    // 75. Block 23's program command is write 437 and block 21's checksum query 419. Progress
    // counts the blocks completed before the failure, and at block 23 that includes the skipped
    // one.
    const Case cases[] = {
        {1, UpdateResult::VersionReadFailed, 0},
        {FirstWriteOfBlock(0), UpdateResult::EraseFailed, 0},
        {FirstWriteOfBlock(3) + 1, UpdateResult::DataFailed, 3},
        {FirstWriteOfBlock(3) + 16, UpdateResult::DataFailed, 3},
        {FirstWriteOfBlock(23) + 17, UpdateResult::ProgramFailed, 23},
        {FirstWriteOfBlock(21) + 18, UpdateResult::ChecksumReadFailed, 21},
        {FULL_UPDATE_WRITES, UpdateResult::FinalVersionFailed, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "failing write " << c.write);
        Rig rig{SimulatedAccessory(0x0095), Faults{.failWrite = c.write}};
        const auto message = rig.Click();
        EXPECT_EQ(message.text, ExpectedText(c.result));
        EXPECT_EQ(message.caption, "Error");
        EXPECT_EQ(rig.view.Progress(), c.progress);
        // The failing write is counted too, hence equality with its number.
        EXPECT_EQ(rig.backend.Writes(rig.id), c.write) << "nothing is sent after the failure";
        EXPECT_EQ(rig.controller.State().lastOutcome->result, c.result);
    }
}

TEST(FirmwareUpdate, SilentChecksumReplyIsAnErrorNeverAVerifiedBlock) {
    // Replies: version, then erase, program, checksum for each block; block 2's checksum is
    // the 1 + 3 * 3 = 10th reply. The reply before it (program) would otherwise be compared.
    Rig rig{SimulatedAccessory(0x0095), Faults{.silentAtReply = 10}};
    // After a failed read the link still holds the previous reply, so the update has to stop on
    // the missing reply before it compares sums.
    EXPECT_EQ(rig.Click().text, ExpectedText(UpdateResult::ChecksumReadFailed));
    EXPECT_EQ(rig.view.Progress(), 2);
    EXPECT_EQ(rig.backend.Received(rig.id).back()[2], CMD_READ_CHECKSUM);
}

TEST(FirmwareUpdate, SilentVersionReplyFallsBackToTheLastKnownVersion) {
    // Identified above the release (two replies); then the accessory would report an older
    // version, but the click's version query goes unanswered.
    Rig rig{SimulatedAccessory(test::EXPECTED_RELEASE + 1), Faults{.silentAtReply = 3}};
    // Searching and identifying by hand does the monitor's part and uses up replies 1 and 2, so
    // the click's version query meets the silent third.
    ASSERT_TRUE(rig.controller.Link().FindDevice());
    ASSERT_TRUE(rig.controller.Link().IdentifyDevice());
    // An answered query would now pass the version gate, so a refusal shows that the remembered
    // version decided.
    rig.backend.WithAccessory(rig.id, [](SimulatedAccessory& a) { a.version = 0x0095; });
    EXPECT_EQ(rig.Click().text, ExpectedText(UpdateResult::VersionHigher));
}

// Records what an update reports, without a window.
struct OutcomeRecorder : UpdateObserver {
    void OnUpdateStarted() override {}
    void OnProgressStep() override {}
    void OnDeviceVersion(std::uint32_t) override {}
    // Keeps a copy, so the outcome can be read after the update has returned.
    void OnUpdateEnded(const UpdateOutcome& ended) override { outcome = ended; }
    UpdateOutcome outcome;
};

TEST(FirmwareUpdate, TotalWrapsModuloTwoToTheThirtyTwo) {
    Rig rig;
    std::array<std::uint32_t, BLOCK_COUNT> table{};
    rig.backend.WithAccessory(rig.id, [&](SimulatedAccessory& a) {
        for (std::uint32_t i = 0; i < BLOCK_COUNT; ++i) {
            // The same amount goes into the accessory's reported sums and the table, so each block
            // still matches while the total outgrows 32 bits. Two such offsets alone make
            // 0x1E0000000, of which 0xE0000000 remains.
            a.checksumOffsets[i] = 0xF0000000u;
            table[i] = g_BlockChecksums[i] + 0xF0000000u;
        }
    });
    // A second link on the same backend; the Rig's controller is never clicked here, so its own
    // link stays idle.
    DeviceLink link(rig.backend, SHORT_REPLY_LIMIT_MS);
    OutcomeRecorder recorder;
    FirmwareUpdate wrapping(link, recorder, table, 0ms);
    // Does its own search, as this link has not looked for a device yet.
    wrapping.InstallRelease();

    // Summed in 64 bits so that the carry is kept; cutting it to 32 bits gives the expected
    // remainder.
    std::uint64_t wide = SKIPPED_BLOCK_SUM;
    for (std::uint32_t i = 0; i < BLOCK_COUNT; ++i)
        if (i != SKIPPED_BLOCK) wide += table[i];
    // Fails if the sums no longer overflow, in which case the test would say nothing about
    // wrapping.
    ASSERT_GT(wide, 0xFFFFFFFFull);
    EXPECT_EQ(wrapping.m_ChecksumTotal, static_cast<std::uint32_t>(wide));
    EXPECT_EQ(OutcomeMessage(recorder.outcome).text,
              ExpectedText(UpdateResult::Ok, static_cast<std::uint32_t>(wide)));
}

TEST(FirmwareUpdate, ClickThatFindsNoAccessoryShowsNothing) {
    Rig rig;
    rig.backend.Unplug(rig.id);
    // Calls the controller directly, because the Rig's Click expects exactly one message.
    rig.controller.Click({});
    EXPECT_TRUE(rig.view.Messages().empty());
    EXPECT_EQ(rig.view.Events(), std::vector<std::string>{}) << "no field changed";
    EXPECT_FALSE(rig.controller.Link().HoldsDevice());
    EXPECT_FALSE(rig.controller.Link().IsBusy());
}

TEST(FirmwareUpdate, ClickSearchesAnewAndClosesTheHandleItHeld) {
    Rig rig;
    ASSERT_TRUE(rig.controller.Link().FindDevice());
    EXPECT_EQ(rig.Click().caption, "OK");
    // One open by the test and one by the click's own search; the single handle left is the new
    // one, still held after the update.
    EXPECT_EQ(rig.backend.Opens(rig.id), 2);
    EXPECT_EQ(rig.backend.OpenHandles(rig.id), 1);
}

TEST(FirmwareUpdate, UnplugMidUpdateEndsWithThatStepsMessage) {
    // Block 4 starts at write 2 + 4 * 19 = 78, so write 83 is its fifth data report, with four
    // blocks complete.
    Rig rig{SimulatedAccessory(0x0095), Faults{.unplugAtWrite = FirstWriteOfBlock(4) + 5}};
    EXPECT_EQ(rig.Click().text, ExpectedText(UpdateResult::DataFailed));
    EXPECT_EQ(rig.view.Progress(), 4);
}

}  // namespace
}  // namespace tarnwick
