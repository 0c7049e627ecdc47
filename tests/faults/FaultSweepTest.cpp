// Pulls the accessory, refuses a report, or keeps a reply back, at every single exchange of a full
// update, with the monitor running beside the update, and checks that each run ends promptly with
// the message that belongs to the step that failed, sends nothing after the failure, and leaves
// the display cleared once the accessory is gone, or showing it while it stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ExpectedMessages.h"
#include "RecordingView.h"
#include "control/Texts.h"
#include "control/UpdaterController.h"
#include "sim/SimulatedBackend.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using sim::Faults;
using sim::SimulatedAccessory;
using sim::SimulatedBackend;

constexpr int REPLY_LIMIT_MS = 20;
constexpr MonitorTiming TIMING{.searchInterval = 3ms, .probeInterval = 2ms};
constexpr auto BUSY_PAUSE_IN_TESTS = 1ms;
// A run may wait out one reply; anything near this bound is a hang, not a slow machine.
constexpr auto HANG_BOUND = std::chrono::milliseconds(REPLY_LIMIT_MS) + BUSY_PAUSE_IN_TESTS + 1s;
constexpr auto CLEAR_BOUND = TIMING.probeInterval + 1s;

// ---- The exchanges of a full update, in the order the accessory sees them -------------------

enum class Step { VersionQuery, Erase, Data, Program, ChecksumQuery, FinalVersionQuery };

struct Op {
    bool write;  // a report sent, or else a reply read
    Step step;
    int block;  // flash block, -1 for the version queries
};

std::vector<Op> UpdateSequence() {
    std::vector<Op> ops;
    const auto exchange = [&](Step step, int block, bool replied) {
        ops.push_back({true, step, block});
        if (replied) ops.push_back({false, step, block});
    };
    exchange(Step::VersionQuery, -1, true);
    for (int block = 0; block < static_cast<int>(BLOCK_COUNT); ++block) {
        if (block == static_cast<int>(SKIPPED_BLOCK)) continue;
        exchange(Step::Erase, block, true);
        for (int piece = 0; piece < 16; ++piece) exchange(Step::Data, block, false);
        exchange(Step::Program, block, true);
        exchange(Step::ChecksumQuery, block, true);
    }
    exchange(Step::FinalVersionQuery, -1, true);
    return ops;
}

std::string WriteFailureMessage(Step step) {
    switch (step) {
        case Step::VersionQuery:
            return test::ExpectedText(UpdateResult::VersionReadFailed);
        case Step::Erase:
            return test::ExpectedText(UpdateResult::EraseFailed);
        case Step::Data:
            return test::ExpectedText(UpdateResult::DataFailed);
        case Step::Program:
            return test::ExpectedText(UpdateResult::ProgramFailed);
        case Step::ChecksumQuery:
            return test::ExpectedText(UpdateResult::ChecksumReadFailed);
        case Step::FinalVersionQuery:
            return test::ExpectedText(UpdateResult::FinalVersionFailed);
    }
    return "";
}

const char* StepName(Step step) {
    switch (step) {
        case Step::VersionQuery:
            return "version query";
        case Step::Erase:
            return "erase";
        case Step::Data:
            return "data report";
        case Step::Program:
            return "program";
        case Step::ChecksumQuery:
            return "checksum query";
        case Step::FinalVersionQuery:
            return "final version query";
    }
    return "";
}

enum class Fault { UnplugAtWrite, RefusedWrite, UnplugAtRead, SilentReply };

struct FaultKind {
    Fault fault;
    bool atWrite;  // placed at a write, or else at a read
    const char* name;
};

constexpr FaultKind FAULT_KINDS[] = {
    {Fault::UnplugAtWrite, true, "unplugged at write"},
    {Fault::RefusedWrite, true, "refused write"},
    {Fault::UnplugAtRead, false, "unplugged at read"},
    {Fault::SilentReply, false, "silent at reply"},
};

struct Expected {
    std::string message;
    bool success = false;
    int writes = 0;    // write attempts, failed ones included
    int received = 0;  // writes that reached the accessory
    int reads = 0;
    int progress = 0;  // progress steps shown when the message comes
    bool unplugged = false;
};

// What the update must do when the fault hits sequence[at]: a failed write ends the update with
// that step's message; a missing checksum reply ends it too; any other missing reply is passed
// over, and if the accessory went with it, the next write fails.
Expected Expect(const std::vector<Op>& sequence, std::size_t at, Fault fault) {
    Expected e;
    e.unplugged = fault == Fault::UnplugAtWrite || fault == Fault::UnplugAtRead;
    bool gone = false;
    // Blocks whose checksum has been verified, plus the skipped block once passed.
    const auto progressAt = [](const Op& op) {
        if (op.step == Step::VersionQuery) return 0;
        if (op.step == Step::FinalVersionQuery) return static_cast<int>(BLOCK_COUNT);
        return op.block;
    };
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        const Op& op = sequence[i];
        if (op.write) {
            ++e.writes;
            if (i == at || gone) {
                e.message = WriteFailureMessage(op.step);
                e.progress = progressAt(op);
                return e;
            }
            ++e.received;
        } else {
            ++e.reads;
            if (i == at) {
                if (op.step == Step::ChecksumQuery) {
                    e.message = test::ExpectedText(UpdateResult::ChecksumReadFailed);
                    e.progress = progressAt(op);
                    return e;
                }
                gone = fault == Fault::UnplugAtRead;
            }
        }
    }
    e.message = test::SuccessText();
    e.success = true;
    e.progress = static_cast<int>(BLOCK_COUNT) + 1;
    return e;
}

// ---- One run: accessory, link, monitor and display, then a click on Update ------------------

// Notes the accessory's counters and the progress at the moment the outcome is shown.
class SnapshotDisplay : public test::RecordingView {
  public:
    SnapshotDisplay(SimulatedBackend& backend, int id) : m_Backend(backend), m_Id(id) {}

    void ShowMessage(const std::string& text, const std::string& caption) override {
        writesAtMessage = m_Backend.Writes(m_Id);
        readsAtMessage = m_Backend.Reads(m_Id);
        receivedAtMessage = static_cast<int>(m_Backend.Received(m_Id).size());
        progressAtMessage = Progress();
        RecordingView::ShowMessage(text, caption);
    }

    int writesAtMessage = -1;
    int readsAtMessage = -1;
    int receivedAtMessage = -1;
    int progressAtMessage = -1;

  private:
    SimulatedBackend& m_Backend;
    const int m_Id;
};

struct Rig {
    SimulatedBackend backend;
    int accessory = backend.Add(SimulatedAccessory(0x0095));
    SnapshotDisplay display{backend, accessory};
    UpdaterController controller{
        backend,
        display,
        {.monitor = TIMING, .busyPause = BUSY_PAUSE_IN_TESTS, .replyTimeoutMs = REPLY_LIMIT_MS}};
    DeviceLink& link = controller.Link();
    DeviceMonitor& monitor = controller.Monitor();
};

struct Tally {
    int covered = 0;
    int behaved = 0;
    Clock::duration longest{};
};

// Runs one update with the fault at sequence[at]; returns the problems seen (none when it
// behaved).
std::vector<std::string> RunPoint(const std::vector<Op>& sequence, std::size_t at, Fault fault,
                                  int number, Tally& tally) {
    std::vector<std::string> problems;
    const auto problem = [&](const std::string& what) { problems.push_back(what); };
    const Expected expected = Expect(sequence, at, fault);

    Rig rig;
    rig.monitor.Start();
    if (!rig.display.WaitFor([&] { return rig.display.ShowsAccessory(); })) {
        problem("the monitor never showed the accessory");
        return problems;
    }
    // Keep the monitor's probes off the accessory while the counters are read and the fault is
    // placed; the click then owns the device itself.
    rig.link.SetBusy(true);
    int writesBefore = 0, readsBefore = 0, receivedBefore = 0;
    {
        const auto reservation = rig.link.Reserve();  // a probe under way ends first
        writesBefore = rig.backend.Writes(rig.accessory);
        readsBefore = rig.backend.Reads(rig.accessory);
        receivedBefore = static_cast<int>(rig.backend.Received(rig.accessory).size());
    }
    // Identification asked twice and was answered twice; probes are never answered. So the
    // replies so far are the reads so far.
    const int repliesBefore = readsBefore;
    Faults faults;
    switch (fault) {
        case Fault::UnplugAtWrite:
            faults.unplugAtWrite = writesBefore + number;
            break;
        case Fault::RefusedWrite:
            faults.failWrite = writesBefore + number;
            break;
        case Fault::UnplugAtRead:
            faults.unplugAtRead = readsBefore + number;
            break;
        case Fault::SilentReply:
            faults.silentAtReply = repliesBefore + number;
            break;
    }
    rig.backend.SetFaults(rig.accessory, faults);

    const auto start = Clock::now();
    rig.controller.Click(false);
    const auto took = Clock::now() - start;
    if (took > tally.longest) tally.longest = took;
    if (took > HANG_BOUND)
        problem(
            "the update took " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
            " ms");

    const auto messages = rig.display.Messages();
    if (messages.size() != 1) {
        problem(std::to_string(messages.size()) + " messages instead of one");
    } else {
        if (messages[0].text != expected.message)
            problem("message \"" + messages[0].text + "\", expected \"" + expected.message + "\"");
        if (messages[0].caption != (expected.success ? "OK" : "Error"))
            problem("caption \"" + messages[0].caption + "\"");
        const Op& op = sequence[at];
        if (!op.write && op.step == Step::ChecksumQuery && messages[0].caption == "OK")
            problem("reported success although a checksum reply never came");
    }
    if (rig.display.writesAtMessage - writesBefore != expected.writes)
        problem(std::to_string(rig.display.writesAtMessage - writesBefore) +
                " write attempts, expected " + std::to_string(expected.writes));
    if (rig.display.receivedAtMessage - receivedBefore != expected.received)
        problem(std::to_string(rig.display.receivedAtMessage - receivedBefore) +
                " reports received, expected " + std::to_string(expected.received));
    if (rig.display.readsAtMessage - readsBefore != expected.reads)
        problem(std::to_string(rig.display.readsAtMessage - readsBefore) + " reads, expected " +
                std::to_string(expected.reads));
    if (rig.display.progressAtMessage != expected.progress)
        problem("progress " + std::to_string(rig.display.progressAtMessage) + ", expected " +
                std::to_string(expected.progress));
    if (rig.display.WaitCursor()) problem("the wait cursor is still on");
    if (rig.link.IsBusy()) problem("the link is still marked busy");

    if (expected.unplugged) {
        const auto ended = Clock::now();
        if (!rig.display.WaitFor([&] { return rig.display.ShowsNothing(); }, CLEAR_BOUND))
            problem("the monitor did not clear the display after the unplug");
        else if (Clock::now() - ended > CLEAR_BOUND)
            problem("the display was cleared late");
        if (static_cast<int>(rig.backend.Received(rig.accessory).size()) !=
            rig.display.receivedAtMessage)
            problem("a report reached the pulled accessory");
        // The monitor keeps off the device while the update owns it: the display is cleared
        // after the outcome is shown, never during the update.
        const auto events = rig.display.Events();
        const auto begun = std::find(events.begin(), events.end(), "wait-on");
        const auto shown = std::find_if(events.begin(), events.end(), [](const std::string& e) {
            return e.starts_with("message:");
        });
        if (std::find(begun, shown, "device:") != shown)
            problem("the display was cleared while the update still ran");
    } else {
        // The accessory is still there: the monitor's probes find it and leave the display alone.
        std::this_thread::sleep_for(5 * TIMING.probeInterval);
        if (!rig.display.ShowsAccessory() || !rig.link.HoldsDevice())
            problem("the accessory that stayed plugged is no longer shown");
    }
    rig.monitor.Stop();
    return problems;
}

TEST(FaultSweep, EveryUnplugRefusalAndSilenceInAnUpdateEndsWithThatStepsOutcome) {
    const std::vector<Op> sequence = UpdateSequence();
    Tally tally;
    std::map<std::string, int> coveredByKind;
    int writeNumber = 0, readNumber = 0;
    for (std::size_t at = 0; at < sequence.size(); ++at) {
        const Op& op = sequence[at];
        const int number = op.write ? ++writeNumber : ++readNumber;
        for (const FaultKind& kind : FAULT_KINDS) {
            if (kind.atWrite != op.write) continue;
            SCOPED_TRACE(testing::Message() << kind.name << " " << number << " ("
                                            << StepName(op.step) << ", block " << op.block << ")");
            const auto problems = RunPoint(sequence, at, kind.fault, number, tally);
            ++tally.covered;
            ++coveredByKind[kind.name];
            if (problems.empty()) ++tally.behaved;
            for (const auto& p : problems) ADD_FAILURE() << p;
        }
    }
    EXPECT_EQ(writeNumber, 1 + 23 * 19 + 1);
    EXPECT_EQ(readNumber, 1 + 23 * 3 + 1);
    std::cout << "fault points: " << tally.covered << " covered, " << tally.behaved << " behaved (";
    for (const FaultKind& kind : FAULT_KINDS)
        std::cout << coveredByKind[kind.name] << " " << kind.name
                  << (&kind == &FAULT_KINDS[std::size(FAULT_KINDS) - 1] ? "" : ", ");
    std::cout << "); longest update "
              << std::chrono::duration_cast<std::chrono::milliseconds>(tally.longest).count()
              << " ms\n";
    EXPECT_EQ(tally.behaved, tally.covered);
}

// The monitor's identification asks for the version, then for the checksum of the whole flash:
// two writes, two replies. A fault at any of them must never leave an accessory offered for
// update unless it named itself, and a pulled one must end with the display cleared; the monitor
// stops within one identification's reads whatever happened.
TEST(FaultSweep, FaultsDuringIdentificationNeverOfferAnUnnamedAccessory) {
    enum class End { Cleared, NotOffered, Offered };
    struct Case {
        Fault fault;
        int number;
        End end;
        bool named;  // the version reply came, with the identity in it
    };
    const Case cases[] = {
        {Fault::UnplugAtWrite, 1, End::Cleared, false},
        {Fault::UnplugAtWrite, 2, End::Cleared, true},
        {Fault::UnplugAtRead, 1, End::Cleared, false},
        {Fault::UnplugAtRead, 2, End::Cleared, true},
        {Fault::RefusedWrite, 1, End::NotOffered, false},
        {Fault::RefusedWrite, 2, End::NotOffered, true},
        {Fault::SilentReply, 1, End::NotOffered, false},
        // Identification does not look at the checksum reply.
        {Fault::SilentReply, 2, End::Offered, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << FAULT_KINDS[static_cast<int>(c.fault)].name << " "
                                        << c.number << " of identification");
        Rig rig;
        rig.backend.SetFaults(
            rig.accessory, Faults{.failWrite = c.fault == Fault::RefusedWrite ? c.number : 0,
                                  .unplugAtWrite = c.fault == Fault::UnplugAtWrite ? c.number : 0,
                                  .unplugAtRead = c.fault == Fault::UnplugAtRead ? c.number : 0,
                                  .silentAtReply = c.fault == Fault::SilentReply ? c.number : 0});
        rig.monitor.Start();
        const auto events = [&] { return rig.display.Events(); };
        switch (c.end) {
            case End::Cleared: {
                // Only a probe that finds the accessory gone empties the Device field.
                const auto cleared = [&] {
                    const auto e = events();
                    return std::find(e.begin(), e.end(), "device:") != e.end() &&
                           rig.display.ShowsNothing();
                };
                ASSERT_TRUE(rig.display.WaitFor(cleared));
                break;
            }
            case End::NotOffered:
                ASSERT_TRUE(rig.display.WaitFor(
                    [&] { return rig.display.DeviceText() == NOT_ZANDREL_TEXT; }));
                std::this_thread::sleep_for(5 * TIMING.probeInterval);
                EXPECT_EQ(rig.display.DeviceText(), NOT_ZANDREL_TEXT);
                break;
            case End::Offered:
                ASSERT_TRUE(rig.display.WaitFor([&] { return rig.display.ShowsAccessory(); }));
                break;
        }
        if (!c.named) {
            const auto e = events();
            EXPECT_EQ(std::find(e.begin(), e.end(), "enable"), e.end())
                << "Update was enabled for an accessory that did not name itself";
        }
        const auto start = Clock::now();
        rig.monitor.Stop();
        EXPECT_LT(Clock::now() - start, 2 * std::chrono::milliseconds(REPLY_LIMIT_MS) + 1s);
    }
}

}  // namespace
}  // namespace tarnwick
