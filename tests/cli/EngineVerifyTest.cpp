// The engine's verify against the simulated accessory: what it compares, what it names when blocks
// differ or the version is another, how it ends when the accessory fails mid-check, and that it
// never sends an erase, a program command or a data report, whatever happens.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "ExpectedMessages.h"
#include "control/Outcomes.h"
#include "sim/SimulatedBackend.h"
#include "update/AccessoryEngine.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using sim::Faults;
using sim::SimulatedAccessory;
using sim::SimulatedBackend;

constexpr std::uint16_t RELEASE = test::EXPECTED_RELEASE;
constexpr EngineTiming FAST{.busyPause = 0ms, .replyTimeoutMs = 50};
// Identification takes two exchanges (version, then the checksum of the whole flash); verify's
// version query is the third, the checksum of block 0 the fourth.
constexpr int IDENTIFICATION_EXCHANGES = 2;

struct Events final : EngineListener {
    void OnEngineEvent(const EngineEvent& event) override {
        std::lock_guard lock(mutex);
        all.push_back(event);
    }
    std::vector<EngineEvent> Of(EngineEvent::Kind kind) {
        std::lock_guard lock(mutex);
        std::vector<EngineEvent> found;
        for (const EngineEvent& e : all)
            if (e.kind == kind) found.push_back(e);
        return found;
    }
    std::mutex mutex;
    std::vector<EngineEvent> all;
};

// An accessory whose flash holds the built-in release, as a finished update leaves it.
SimulatedAccessory HoldingRelease() {
    SimulatedAccessory accessory(0x0095);
    accessory.Load(g_FirmwareImage, RELEASE);
    return accessory;
}

// The commands that the accessory received, in order; a report that is no command (a data
// report) shows as 0.
std::vector<std::uint8_t> CodesReceived(const SimulatedBackend& backend, int id) {
    std::vector<std::uint8_t> codes;
    for (const Report& report : backend.Received(id)) {
        const auto command = ReadCommand(std::span(report).subspan(1));
        codes.push_back(command ? command->code : 0);
    }
    return codes;
}

// Blocks 0 to 23 but the skipped one: those that the update writes.
std::vector<std::uint32_t> WrittenBlocks() {
    std::vector<std::uint32_t> written;
    for (std::uint32_t i = 0; i < BLOCK_COUNT; ++i)
        if (i != SKIPPED_BLOCK) written.push_back(i);
    return written;
}

// The written blocks of the release that an erased flash (every byte 0xFF) does not match.
std::vector<std::uint32_t> BlocksThatAreNotErased() {
    std::vector<std::uint32_t> blocks;
    for (const std::uint32_t i : WrittenBlocks())
        if (g_BlockChecksums[i] != 0xFFu * BLOCK_SIZE) blocks.push_back(i);
    return blocks;
}

bool OnlyQueries(const std::vector<std::uint8_t>& codes) {
    return std::all_of(codes.begin(), codes.end(), [](std::uint8_t code) {
        return code == CMD_READ_VERSION || code == CMD_READ_CHECKSUM;
    });
}

TEST(EngineVerify, SaysWhetherEachWrittenBlockIsTheReleasesAndNeverWrites) {
    struct Case {
        const char* name;
        SimulatedAccessory accessory = HoldingRelease();
        std::vector<std::uint32_t> wrongBlocks{};  // blocks that report their sum plus one
        Faults faults{};
        UpdateResult result = UpdateResult::Verified;
        std::vector<std::uint32_t> differing{};
        int compared = 0;
    };
    const Case cases[] = {
        {.name = "every block matches", .result = UpdateResult::Verified, .compared = 23},
        {.name = "one block answered wrong",
         .wrongBlocks = {5},
         .result = UpdateResult::BlocksDiffer,
         .differing = {5},
         .compared = 23},
        {.name = "the first and the last block wrong",
         .wrongBlocks = {0, 23},
         .result = UpdateResult::BlocksDiffer,
         .differing = {0, 23},
         .compared = 23},
        // Block 22 is never written, so whatever it answers is never asked.
        {.name = "the skipped block wrong", .wrongBlocks = {22}, .compared = 23},
        {.name = "another version",
         .accessory = SimulatedAccessory(0x0095),
         .result = UpdateResult::OtherVersion},
        {.name = "the release's version over an empty flash",
         .accessory = SimulatedAccessory(RELEASE),
         .result = UpdateResult::BlocksDiffer,
         .differing = BlocksThatAreNotErased(),
         .compared = 23},
        {.name = "unplugged at the version query",
         .faults = {.unplugAtWrite = IDENTIFICATION_EXCHANGES + 1},
         .result = UpdateResult::VersionReadFailed},
        {.name = "silent at the version query",
         .faults = {.silentAtReply = IDENTIFICATION_EXCHANGES + 1},
         .result = UpdateResult::VersionReadFailed},
        // The version, then blocks 0 to 5 asked: block 5's query is the ninth exchange.
        {.name = "unplugged mid-check",
         .faults = {.unplugAtWrite = IDENTIFICATION_EXCHANGES + 1 + 6},
         .result = UpdateResult::ChecksumReadFailed,
         .compared = 5},
        {.name = "silent mid-check",
         .wrongBlocks = {2},
         .faults = {.silentAtReply = IDENTIFICATION_EXCHANGES + 1 + 6},
         .result = UpdateResult::ChecksumReadFailed,
         .differing = {2},
         .compared = 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedBackend backend;
        const int id = backend.Add(c.accessory);
        backend.WithAccessory(id, [&](SimulatedAccessory& a) {
            for (const std::uint32_t block : c.wrongBlocks) a.checksumOffsets[block] = 1;
        });
        backend.SetFaults(id, c.faults);
        Events events;
        AccessoryEngine engine(backend, events, "sim:0000", 0, FAST);
        ASSERT_EQ(engine.Identify(), Identification::Identified);
        const UpdateOutcome outcome = engine.Verify();

        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.compared, c.compared);
        // Each differing block with what the accessory answered and what the release has.
        std::vector<std::uint32_t> differing;
        for (const BlockDifference& d : outcome.differing) {
            differing.push_back(d.block);
            EXPECT_EQ(d.expected, g_BlockChecksums[d.block]);
            backend.WithAccessory(id, [&](SimulatedAccessory& a) {
                EXPECT_EQ(d.reported,
                          a.Checksum(BlockAddress(d.block), 1) + a.checksumOffsets[d.block]);
            });
        }
        EXPECT_EQ(differing, c.differing);

        // One step per block compared, each of 23, and one end that is the verify's record.
        const auto steps = events.Of(EngineEvent::Kind::Progress);
        EXPECT_EQ(steps.size(), std::size_t(c.compared));
        for (const EngineEvent& step : steps) EXPECT_EQ(step.steps, 23);
        const auto ended = events.Of(EngineEvent::Kind::Ended);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].verb, Verb::Verify);
        EXPECT_EQ(ended[0].outcome, outcome);
        EXPECT_EQ(ended[0].to, std::nullopt);

        const auto codes = CodesReceived(backend, id);
        EXPECT_TRUE(OnlyQueries(codes)) << "an erase, program command or data report was sent";
    }
}

TEST(EngineVerify, AsksTheVersionThenEachWrittenBlockOnceAndAlone) {
    SimulatedBackend backend;
    const int id = backend.Add(HoldingRelease());
    Events events;
    AccessoryEngine engine(backend, events, "sim:0000", 0, FAST);
    ASSERT_EQ(engine.Identify(), Identification::Identified);
    ASSERT_EQ(engine.Verify().result, UpdateResult::Verified);

    const std::vector<Report> received = backend.Received(id);
    ASSERT_EQ(received.size(), std::size_t(IDENTIFICATION_EXCHANGES + 1 + 23));
    // A fresh connection for the verify, as for an update.
    EXPECT_EQ(backend.Opens(id), 2);
    EXPECT_TRUE(
        IsCommand(std::span(received[IDENTIFICATION_EXCHANGES]).subspan(1), CMD_READ_VERSION));
    std::vector<std::uint32_t> asked;
    for (std::size_t i = IDENTIFICATION_EXCHANGES + 1; i < received.size(); ++i) {
        const auto command = ReadCommand(std::span(received[i]).subspan(1));
        ASSERT_TRUE(command && command->code == CMD_READ_CHECKSUM);
        EXPECT_EQ(command->blockField, 1) << "one block per query";
        asked.push_back((command->address - FLASH_BASE) / BLOCK_SIZE);
    }
    EXPECT_EQ(asked, WrittenBlocks());
}

TEST(EngineVerify, TheRecordHasTheVersionReadAndEveryFaceTheSameMessage) {
    SimulatedBackend backend;
    const int id = backend.Add(HoldingRelease());
    backend.WithAccessory(id, [](SimulatedAccessory& a) { a.checksumOffsets[7] = 0x10; });
    Events events;
    AccessoryEngine engine(backend, events, "sim:0000", 0, FAST);
    ASSERT_EQ(engine.Identify(), Identification::Identified);
    engine.Verify();
    const EngineEvent ended = events.Of(EngineEvent::Kind::Ended).at(0);
    EXPECT_EQ(ended.from, std::optional<std::uint32_t>(RELEASE));
    const OutcomeEntry entry = DescribeOutcome(ended.outcome);
    EXPECT_EQ(entry.exitCode, 1);
    EXPECT_EQ(entry.message.text,
              test::ExpectedDifferenceText({{7, g_BlockChecksums[7] + 0x10, g_BlockChecksums[7]}}));
}

TEST(EngineVerify, AnAccessoryGoneBeforeTheCheckIsGoneAndNothingIsSent) {
    SimulatedBackend backend;
    const int id = backend.Add(HoldingRelease());
    Events events;
    AccessoryEngine engine(backend, events, "sim:0000", 0, FAST);
    ASSERT_EQ(engine.Identify(), Identification::Identified);
    backend.Unplug(id);
    EXPECT_EQ(engine.Verify().result, UpdateResult::Gone);
    EXPECT_EQ(backend.Received(id).size(), std::size_t(IDENTIFICATION_EXCHANGES));
    EXPECT_EQ(events.Of(EngineEvent::Kind::Ended).at(0).verb, Verb::Verify);
}

}  // namespace
}  // namespace tarnwick
