/*
 * Drives DeviceLink against a simulated backend and checks the report bytes it sends, where
 * replies land, what a failed exchange leaves behind, and how a search chooses and opens an
 * interface. The usual path is to add an accessory, let FindDevice take it, issue commands, then
 * read the recorded reports or the link's own state. The search has to come first, because without
 * a held device the transfers fail. Several tests rely on the link reusing its buffers between
 * commands, so bytes that a command doesn't write still carry earlier content.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "device/DeviceLink.h"
#include "sim/SimulatedBackend.h"

namespace tarnwick {
namespace {

using sim::Faults;
using sim::SimulatedAccessory;
using sim::SimulatedBackend;

// A test with a silent accessory may sit through this whole limit for a missing reply, so it
// bounds how long such a test takes.
constexpr int SHORT_REPLY_LIMIT_MS = 30;

class DeviceLinkTest : public ::testing::Test {
  protected:
    // Declared before the link, since members are built in declaration order and destroyed in
    // reverse: the link gets a backend that exists and is gone before it.
    SimulatedBackend backend;
    DeviceLink link{backend, SHORT_REPLY_LIMIT_MS};
};

TEST_F(DeviceLinkTest, EveryCommandHeaderCarriesTheCodeAndItsComplement) {
    const int accessory = backend.Add();
    ASSERT_TRUE(link.FindDevice());
    // The complements are written as literals, not computed from the code, so a wrong formula in
    // the link can't cancel itself out here.
    struct Case {
        std::uint8_t code;
        std::uint8_t complement;
        std::function<void()> send;
    };
    const std::vector<Case> cases = {
        {CMD_READ_VERSION, 0x1E, [&] { link.ReadVersion(); }},
        {CMD_PING, 0x1D, [&] { link.Ping(); }},
        {CMD_ERASE_BLOCK, 0x1C, [&] { link.EraseBlock(BlockAddress(0), 0); }},
        {CMD_PROGRAM_BLOCK, 0x1B, [&] { link.ProgramBlock(); }},
        {CMD_READ_CHECKSUM, 0x1A, [&] { link.ReadChecksum(FLASH_BASE, 1); }},
    };
    for (const Case& c : cases) {
        c.send();
        // Reports are recorded in order of arrival, so the last one is what this case just sent.
        const Report sent = backend.Received(accessory).back();
        EXPECT_EQ(sent.size(), REPORT_LENGTH);
        EXPECT_EQ(sent[0], 0x00);
        EXPECT_EQ(sent[1], 0xA5);
        EXPECT_EQ(sent[2], c.code);
        EXPECT_EQ(sent[3], 0x5A);
        // The cast to int makes a failure print a number; a std::uint8_t would come out as a
        // character.
        EXPECT_EQ(sent[4], c.complement) << std::hex << int{c.code};
    }
}

TEST_F(DeviceLinkTest, BlockAddressesGoOutLowByteFirstWithTheBlockField) {
    struct Case {
        std::uint8_t index;
        std::array<std::uint8_t, 4> address;
    };
    // Block 23 lies at 0x08002000 + 23 * 1024 = 0x08007C00, which goes out as 00 7C 00 08.
    for (const Case& c : {Case{0, {0x00, 0x20, 0x00, 0x08}}, Case{1, {0x00, 0x24, 0x00, 0x08}},
                          Case{23, {0x00, 0x7C, 0x00, 0x08}}}) {
        EXPECT_EQ(BlockAddress(c.index), FLASH_BASE + c.index * 1024u);
        const int accessory = backend.Add();
        ASSERT_TRUE(link.FindDevice());
        link.EraseBlock(BlockAddress(c.index), c.index);
        const Report sent = backend.Received(accessory).back();
        EXPECT_TRUE(std::equal(c.address.begin(), c.address.end(), sent.begin() + 5));
        EXPECT_EQ(sent[9], c.index);
        // A search takes the lower of two matches, so an accessory left plugged in would be found
        // again next time round and the new one would have received nothing.
        backend.Unplug(accessory);
    }
}

TEST_F(DeviceLinkTest, BuffersStartZeroedSoNothingUninitialisedIsSent) {
    const int accessory = backend.Add();
    ASSERT_TRUE(link.FindDevice());
    link.Ping();
    const Report sent = backend.Received(accessory).front();
    // A ping fills in just the header, bytes 0 to 4, so the rest shows what the out buffer held
    // from the start.
    EXPECT_TRUE(std::all_of(sent.begin() + 5, sent.end(), [](std::uint8_t b) { return b == 0; }));
    const Report inReport = link.InReport();
    EXPECT_TRUE(
        std::all_of(inReport.begin(), inReport.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(DeviceLinkTest, ProgramCommandAfterTheDataCarriesTheLastSixtyBytesOfTheBlock) {
    const int accessory = backend.Add();
    ASSERT_TRUE(link.FindDevice());
    std::array<std::uint8_t, BLOCK_SIZE> block{};
    // The values wrap after 255, so the pattern repeats every 256 bytes, but neighbouring 64-byte
    // pieces differ and a swap of two of them would show.
    std::iota(block.begin(), block.end(), std::uint8_t{7});
    link.EraseBlock(BlockAddress(3), 3);
    for (std::size_t piece = 0; piece < REPORTS_PER_BLOCK; ++piece)
        link.WriteData(std::span(block).subspan(piece * REPORT_PAYLOAD).first<REPORT_PAYLOAD>());
    link.ProgramBlock();

    // A local copy, which keeps the references taken into it below valid.
    const auto received = backend.Received(accessory);
    const Report& program = received.back();
    EXPECT_EQ(program[2], CMD_PROGRAM_BLOCK);
    // The last data report put block bytes 960 to 1023 at positions 1 to 64. The program header
    // then overwrote positions 1 to 4, which leaves bytes 964 to 1023 from position 5 on. Clearing
    // the buffer between commands would break this.
    EXPECT_TRUE(std::equal(block.begin() + 964, block.end(), program.begin() + 5));
    // The data reports carried the block in order behind the report-ID byte.
    const Report& firstData = received[1];
    // Index 0 is the erase command, so the data starts at index 1.
    EXPECT_EQ(firstData[0], 0x00);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 64, firstData.begin() + 1));
    // And the accessory took them as the block.
    backend.WithAccessory(accessory, [&](SimulatedAccessory& a) {
        EXPECT_TRUE(std::equal(block.begin(), block.end(), a.Block(3).begin()));
    });
}

TEST_F(DeviceLinkTest, VersionQueryCarriesWhatTheLastChecksumQueryLeft) {
    const int accessory = backend.Add();
    ASSERT_TRUE(link.FindDevice());
    link.ReadChecksum(BlockAddress(5), 1);
    link.ReadVersion();
    const Report sent = backend.Received(accessory).back();
    EXPECT_EQ(sent[2], CMD_READ_VERSION);
    // ReadVersion writes its header and leaves the address and block field alone, so those of the
    // checksum query go out again: 0x08002000 + 5 * 1024 = 0x08003400, and a count of 1.
    EXPECT_EQ(GetLe32(sent, 5), BlockAddress(5));
    EXPECT_EQ(sent[9], 1);
}

TEST_F(DeviceLinkTest, ReplyLandsBehindTheReportIdByte) {
    backend.Add(SimulatedAccessory(0x0123, 0x36));
    ASSERT_TRUE(link.FindDevice());
    const Exchange exchange = link.ReadVersion();
    EXPECT_TRUE(exchange.written);
    EXPECT_TRUE(exchange.replied);
    EXPECT_EQ(link.InReport()[0], 0x00);
    // The version comes high byte first, 0x01 then 0x23 for 0x0123, unlike the addresses, which go
    // out low byte first.
    EXPECT_EQ(link.InReport()[5], 0x01);
    EXPECT_EQ(link.InReport()[6], 0x23);
    EXPECT_EQ(link.ReplyIdentity(), 0x36);
    EXPECT_EQ(link.DeviceVersion(), 0x0123u);
}

TEST_F(DeviceLinkTest, FailedVersionReadKeepsTheBufferAndTheLastVersion) {
    const int accessory = backend.Add(SimulatedAccessory(0x0095));
    ASSERT_TRUE(link.FindDevice());
    ASSERT_TRUE(link.ReadVersion().replied);
    const Report before = link.InReport();
    // Makes the check telling: a link that picked up the new version would report 0x0200 instead
    // of 0x0095.
    backend.WithAccessory(accessory, [](SimulatedAccessory& a) { a.version = 0x0200; });
    backend.SetFaults(accessory, Faults{.silent = true});

    const Exchange exchange = link.ReadVersion();
    EXPECT_TRUE(exchange.written);
    EXPECT_FALSE(exchange.replied);
    EXPECT_EQ(link.InReport(), before);
    EXPECT_EQ(link.DeviceVersion(), 0x0095u);
}

// ReplyChecksum still returns the old sum after a failed query, so a caller has to look at replied
// before using it.
TEST_F(DeviceLinkTest, ChecksumQueryWhoseReplyFailsLeavesThePreviousReplyBytes) {
    const int accessory = backend.Add();
    ASSERT_TRUE(link.FindDevice());
    ASSERT_TRUE(link.ReadChecksum(FLASH_BASE, 24).replied);
    const std::uint32_t previous = link.ReplyChecksum();
    // Replies are counted from the accessory's first one, not from this call: the query above took
    // reply 1, so the next goes unanswered.
    backend.SetFaults(accessory, Faults{.silentAtReply = 2});
    EXPECT_FALSE(link.ReadChecksum(BlockAddress(1), 1).replied);
    EXPECT_EQ(link.ReplyChecksum(), previous);
}

TEST_F(DeviceLinkTest, UnpluggedAccessoryFailsWritesAndReads) {
    const int accessory = backend.Add();
    ASSERT_TRUE(link.FindDevice());
    backend.Unplug(accessory);
    EXPECT_FALSE(link.Ping());
    EXPECT_FALSE(link.ReadReport());
    EXPECT_FALSE(link.ReadVersion().written);
}

TEST_F(DeviceLinkTest, NoDeviceHeldMeansEveryTransferFails) {
    EXPECT_FALSE(link.HoldsDevice());
    EXPECT_FALSE(link.Ping());
    EXPECT_FALSE(link.ReadReport());
}

// --- search ---

TEST_F(DeviceLinkTest, SearchWithNothingPresentFindsNothing) {
    EXPECT_FALSE(link.FindDevice());
    EXPECT_FALSE(link.HoldsDevice());
    // Finding nothing is kept apart from being refused, which needs an interface that denied
    // access.
    EXPECT_FALSE(link.AccessDenied());
}

TEST_F(DeviceLinkTest, SearchTakesTheLowerOfTwoMatchingInterfaces) {
    const int first = backend.Add(SimulatedAccessory(0x0001));
    const int second = backend.Add(SimulatedAccessory(0x0002));
    ASSERT_TRUE(link.FindDevice());
    EXPECT_EQ(backend.Opens(first), 1);
    // The search stops at the first interface that opens and leaves later matches untouched.
    EXPECT_EQ(backend.Opens(second), 0);
    link.ReadVersion();
    EXPECT_EQ(link.DeviceVersion(), 0x0001u);
}

TEST_F(DeviceLinkTest, SearchNeverOpensADeviceWithOtherIds) {
    // Shares the vendor ID and differs in the product ID, so a search that compared the vendor
    // alone would open it.
    const int otherProduct = backend.Add(SimulatedAccessory(), DEVICE_VID, 0x5740);
    const int keyboard = backend.Add(SimulatedAccessory(), 0x046D, 0xC31C);
    const int accessory = backend.Add();
    ASSERT_TRUE(link.FindDevice());
    EXPECT_EQ(backend.Opens(otherProduct), 0);
    EXPECT_EQ(backend.Opens(keyboard), 0);
    EXPECT_EQ(backend.Opens(accessory), 1);
}

TEST_F(DeviceLinkTest, SearchSkipsAnInterfaceThatRefusesToOpen) {
    const int refusing = backend.Add();
    backend.SetFaults(refusing, Faults{.refuseOpen = OpenError::Failed});
    const int accessory = backend.Add();
    ASSERT_TRUE(link.FindDevice());
    EXPECT_EQ(backend.Opens(accessory), 1);
    // The refusal here was Failed, not AccessDenied, and another interface opened, so the flag
    // stays clear.
    EXPECT_FALSE(link.AccessDenied());
}

TEST_F(DeviceLinkTest, SearchThatIsDeniedEveryInterfaceSaysSo) {
    const int denied = backend.Add();
    backend.SetFaults(denied, Faults{.refuseOpen = OpenError::AccessDenied});
    EXPECT_FALSE(link.FindDevice());
    EXPECT_TRUE(link.AccessDenied());
    // The next search has to reset the flag; a stale one would still claim denial after the device
    // opened.
    backend.SetFaults(denied, Faults{});
    EXPECT_TRUE(link.FindDevice());
    EXPECT_FALSE(link.AccessDenied());
}

TEST_F(DeviceLinkTest, SearchClosesTheHeldHandleBeforeReplacingIt) {
    const int accessory = backend.Add();
    ASSERT_TRUE(link.FindDevice());
    ASSERT_TRUE(link.FindDevice());
    // Opens counts up over the whole test, while OpenHandles is what is open now: two opens with
    // one handle left mean the first was closed.
    EXPECT_EQ(backend.Opens(accessory), 2);
    EXPECT_EQ(backend.OpenHandles(accessory), 1);
    backend.Unplug(accessory);
    EXPECT_FALSE(link.FindDevice());
    // The old handle is released even when the search finds no replacement.
    EXPECT_EQ(backend.OpenHandles(accessory), 0);
}

}  // namespace
}  // namespace tarnwick
