#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "RecordingDisplay.h"
#include "device/DeviceLink.h"
#include "sim/SimulatedBackend.h"
#include "update/FirmwareUpdate.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using sim::Faults;
using sim::SimulatedAccessory;
using sim::SimulatedBackend;
using test::RecordingDisplay;

constexpr int SHORT_REPLY_LIMIT_MS = 30;
// Writes of a full update: the version query, 19 per written block, the final version query.
constexpr int WRITES_PER_BLOCK = 1 + 16 + 1 + 1;
constexpr int FULL_UPDATE_WRITES = 1 + 23 * WRITES_PER_BLOCK + 1;

std::uint32_t ExpectedTotal() {
    std::uint32_t total = SKIPPED_BLOCK_SUM;
    for (std::uint32_t i = 0; i < BLOCK_COUNT; ++i)
        if (i != SKIPPED_BLOCK) total += g_BlockChecksums[i];
    return total;
}

// Number of the first write that belongs to block i.
int FirstWriteOfBlock(int block) {
    return 2 + (block - (block > 22 ? 1 : 0)) * WRITES_PER_BLOCK;
}

class FirmwareUpdateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_DeviceVersion = 0;
        g_ChecksumTotal = 0;
        // Block 22 holds something of its own that the update must leave alone.
        backend.WithAccessory(accessory, [](SimulatedAccessory& a) {
            a.Receive(Command(CMD_ERASE_BLOCK, BlockAddress(22), 22));
            for (int i = 0; i < 16; ++i) a.Receive(std::array<std::uint8_t, 64>{0x22, 0x22});
            a.Receive(Command(CMD_PROGRAM_BLOCK, 0, 0));
        });
    }

    static std::array<std::uint8_t, 64> Command(std::uint8_t code, std::uint32_t address,
                                                std::uint8_t field) {
        Report report{};
        PutCommandHeader(report, code);
        PutLe32(report, POS_ADDRESS, address);
        report[POS_BLOCK_FIELD] = field;
        std::array<std::uint8_t, 64> wire{};
        std::copy(report.begin() + 1, report.end(), wire.begin());
        return wire;
    }

    void RunClick() { update.OnBnClickedUpdate(); }

    std::vector<std::uint8_t> Flash() {
        std::vector<std::uint8_t> flash;
        backend.WithAccessory(accessory, [&](SimulatedAccessory& a) {
            flash.assign(a.Flash().begin(), a.Flash().end());
        });
        return flash;
    }

    std::vector<std::string> MessageTexts() {
        std::vector<std::string> texts;
        for (const auto& m : display.Messages()) texts.push_back(m.text);
        return texts;
    }

    SimulatedBackend backend;
    int accessory = backend.Add(SimulatedAccessory(0x0095));
    CDeviceLink link{backend, SHORT_REPLY_LIMIT_MS};
    RecordingDisplay display;
    CFirmwareUpdate update{link, display, g_BlockChecksums, 0ms};
};

TEST_F(FirmwareUpdateTest, FullUpdateWritesEveryBlockButTwentyTwoAndReportsTheTotal) {
    const auto flashBefore = Flash();
    const std::vector<std::uint8_t> block22Before(flashBefore.begin() + 22 * 1024,
                                                  flashBefore.begin() + 23 * 1024);
    ASSERT_EQ(block22Before[0], 0x22);
    RunClick();

    const auto received = backend.Received(accessory);
    ASSERT_EQ(received.size(), std::size_t{FULL_UPDATE_WRITES});
    EXPECT_EQ(received.front()[2], CMD_READ_VERSION);
    EXPECT_EQ(received.back()[2], CMD_READ_VERSION);
    std::size_t at = 1;
    for (std::uint32_t block = 0; block < BLOCK_COUNT; ++block) {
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
        EXPECT_EQ(received[at + 18][9], 1);
        at += WRITES_PER_BLOCK;
    }

    const auto flash = Flash();
    for (std::uint32_t block = 0; block < BLOCK_COUNT; ++block) {
        const auto written = flash.begin() + block * 1024;
        if (block == SKIPPED_BLOCK) {
            EXPECT_TRUE(std::equal(block22Before.begin(), block22Before.end(), written));
        } else {
            EXPECT_TRUE(std::equal(written, written + 1024, g_FirmwareImage.begin() + block * 1024))
                << "block " << block;
        }
    }

    char expected[80];
    std::snprintf(expected, sizeof expected,
                  "Update and Verify OK!\nCheckSum:0x%08X\nRelease V1.00", ExpectedTotal());
    ASSERT_EQ(display.Messages().size(), 1u);
    EXPECT_EQ(display.Messages()[0].text, expected);
    EXPECT_EQ(display.Messages()[0].caption, "OK");
    EXPECT_EQ(g_ChecksumTotal, ExpectedTotal());
    EXPECT_EQ(display.Progress(), 25);
    EXPECT_EQ(display.VersionText(), "V1.00");
    EXPECT_FALSE(display.WaitCursor());
    EXPECT_EQ(link.m_bBusy, 0);
}

TEST_F(FirmwareUpdateTest, VersionGateRefusesAnyVersionNotBelowTheReleaseUnlessShiftIsDown) {
    struct Case {
        std::uint16_t version;
        bool shift;
        const char* refusal;  // null when the update runs
    };
    const Case cases[] = {
        {0x00FF, false, nullptr},
        {0x0100, false, "Device version is equal to File version\nCan't be Updated!"},
        {0x0101, false, "Device version is higher than File version\nCan't be Updated!"},
        {0x0100, true, nullptr},
        {0x0101, true, nullptr},
    };
    for (const Case& c : cases) {
        SimulatedBackend caseBackend;
        const int id = caseBackend.Add(SimulatedAccessory(c.version));
        CDeviceLink caseLink(caseBackend, SHORT_REPLY_LIMIT_MS);
        RecordingDisplay caseDisplay;
        caseDisplay.shiftDown = c.shift;
        CFirmwareUpdate caseUpdate(caseLink, caseDisplay, g_BlockChecksums, 0ms);
        caseUpdate.OnBnClickedUpdate();

        SCOPED_TRACE(testing::Message() << std::hex << c.version << " shift " << c.shift);
        ASSERT_EQ(caseDisplay.Messages().size(), 1u);
        if (c.refusal) {
            EXPECT_EQ(caseDisplay.Messages()[0].text, c.refusal);
            EXPECT_EQ(caseDisplay.Messages()[0].caption, "Error");
            EXPECT_EQ(caseBackend.Received(id).size(), 1u) << "only the version query goes out";
        } else {
            EXPECT_EQ(caseDisplay.Messages()[0].caption, "OK");
            EXPECT_EQ(caseBackend.Received(id).size(), std::size_t{FULL_UPDATE_WRITES});
        }
        EXPECT_FALSE(caseDisplay.WaitCursor());
    }
}

TEST_F(FirmwareUpdateTest, ChecksumMismatchAtBlockFiveStopsAfterFiveSteps) {
    backend.WithAccessory(accessory, [](SimulatedAccessory& a) { a.checksumOffsets[5] = 1; });
    RunClick();

    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Cehcksum error!"});
    EXPECT_EQ(display.Messages()[0].caption, "Error");
    EXPECT_EQ(display.Progress(), 5);
    const auto received = backend.Received(accessory);
    EXPECT_EQ(received.size(), std::size_t(FirstWriteOfBlock(6) - 1)) << "nothing after block 5";
    EXPECT_EQ(received.back()[2], CMD_READ_CHECKSUM);
    const auto flash = Flash();
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 6 * 1024, g_FirmwareImage.begin()));
    EXPECT_EQ(link.m_bBusy, 0);
}

TEST_F(FirmwareUpdateTest, EachFailedWriteEndsTheUpdateWithItsMessage) {
    struct Case {
        int write;
        const char* message;
        int progress;
    };
    const Case cases[] = {
        {1, "Device version Read Error!", 0},
        {FirstWriteOfBlock(0), "Device Rom Erase error!", 0},
        {FirstWriteOfBlock(3) + 1, "Device Rom Update error!", 3},
        {FirstWriteOfBlock(3) + 16, "Device Rom Update error!", 3},
        {FirstWriteOfBlock(23) + 17, "Device Rom Write error!", 23},
        {FirstWriteOfBlock(21) + 18, "Device Checksum Read error!", 21},
        {FULL_UPDATE_WRITES, "Firmware version error!", 24},
    };
    for (const Case& c : cases) {
        SimulatedBackend caseBackend;
        const int id = caseBackend.Add(SimulatedAccessory(0x0095));
        caseBackend.SetFaults(id, Faults{.failWrite = c.write});
        CDeviceLink caseLink(caseBackend, SHORT_REPLY_LIMIT_MS);
        RecordingDisplay caseDisplay;
        CFirmwareUpdate caseUpdate(caseLink, caseDisplay, g_BlockChecksums, 0ms);
        caseUpdate.OnBnClickedUpdate();

        SCOPED_TRACE(testing::Message() << "failing write " << c.write);
        ASSERT_EQ(caseDisplay.Messages().size(), 1u);
        EXPECT_EQ(caseDisplay.Messages()[0].text, c.message);
        EXPECT_EQ(caseDisplay.Messages()[0].caption, "Error");
        EXPECT_EQ(caseDisplay.Progress(), c.progress);
        EXPECT_EQ(caseBackend.Writes(id), c.write) << "nothing is sent after the failure";
        EXPECT_FALSE(caseDisplay.WaitCursor());
        EXPECT_EQ(caseLink.m_bBusy, 0);
    }
}

TEST_F(FirmwareUpdateTest, SilentChecksumReplyIsAnErrorNeverAVerifiedBlock) {
    // Replies: version, then erase, program, checksum for each block; block 2's checksum is
    // the 1 + 3 * 3 = 10th reply. The reply before it (program) would otherwise be compared.
    backend.SetFaults(accessory, Faults{.silentAtReply = 10});
    RunClick();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Device Checksum Read error!"});
    EXPECT_EQ(display.Progress(), 2);
    EXPECT_EQ(backend.Received(accessory).back()[2], CMD_READ_CHECKSUM);
}

TEST_F(FirmwareUpdateTest, SilentVersionReplyFallsBackToTheLastKnownVersion) {
    g_DeviceVersion = 0x0101;  // as the monitor last read it
    backend.SetFaults(accessory, Faults{.silentAtReply = 1});
    RunClick();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{
                                  "Device version is higher than File version\nCan't be Updated!"});
}

TEST_F(FirmwareUpdateTest, TotalWrapsModuloTwoToTheThirtyTwo) {
    std::array<std::uint32_t, BLOCK_COUNT> table{};
    backend.WithAccessory(accessory, [&](SimulatedAccessory& a) {
        for (std::uint32_t i = 0; i < BLOCK_COUNT; ++i) {
            a.checksumOffsets[i] = 0xF0000000u;
            table[i] = g_BlockChecksums[i] + 0xF0000000u;
        }
    });
    CFirmwareUpdate wrapping(link, display, table, 0ms);
    wrapping.OnBnClickedUpdate();

    std::uint64_t wide = SKIPPED_BLOCK_SUM;
    for (std::uint32_t i = 0; i < BLOCK_COUNT; ++i)
        if (i != SKIPPED_BLOCK) wide += table[i];
    ASSERT_GT(wide, 0xFFFFFFFFull);
    EXPECT_EQ(g_ChecksumTotal, static_cast<std::uint32_t>(wide));
    char expected[80];
    std::snprintf(expected, sizeof expected,
                  "Update and Verify OK!\nCheckSum:0x%08X\nRelease V1.00",
                  static_cast<unsigned>(wide & 0xFFFFFFFFu));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{expected});
}

TEST_F(FirmwareUpdateTest, ClickThatFindsNoAccessoryShowsNothing) {
    backend.Unplug(accessory);
    RunClick();
    EXPECT_TRUE(display.Events().empty());
    EXPECT_FALSE(link.HoldsDevice());
    EXPECT_EQ(link.m_bBusy, 0);
}

TEST_F(FirmwareUpdateTest, ClickSearchesAnewAndClosesTheHandleItHeld) {
    ASSERT_EQ(link.FindDevice(), 1);
    RunClick();
    EXPECT_EQ(backend.Opens(accessory), 2);
    EXPECT_EQ(backend.OpenHandles(accessory), 1);
    ASSERT_EQ(display.Messages().size(), 1u);
    EXPECT_EQ(display.Messages()[0].caption, "OK");
}

TEST_F(FirmwareUpdateTest, UnplugMidUpdateEndsWithThatStepsMessage) {
    backend.SetFaults(accessory, Faults{.unplugAtWrite = FirstWriteOfBlock(4) + 5});
    RunClick();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Device Rom Update error!"});
    EXPECT_EQ(display.Progress(), 4);
}

}  // namespace
}  // namespace tarnwick
