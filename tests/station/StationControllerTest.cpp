// The station controller run directly over simulated accessories plugged in and out while it runs:
// once per plug-in, several at once, a denied open tried again, the counts of each verb, the mode
// and force of the accessories taken up next, each record on the disk before its row may show it,
// and a record that cannot be written stopping the intake until it can.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ExpectedMessages.h"
#include "TempFolder.h"
#include "cli/CliHarness.h"
#include "cli/Rendezvous.h"
#include "control/EventWriters.h"
#include "control/StationController.h"
#include "sim/SimulatedBackend.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Kind = StationEvent::Kind;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t RELEASE = test::EXPECTED_RELEASE;

StationSettings QuickSettings() {
    StationSettings settings;
    settings.timing.replyTimeoutMs = 100;
    settings.timing.busyPause = 0ms;
    settings.probeInterval = 5ms;
    settings.searchInterval = 10ms;
    settings.accessGrace = 100ms;
    settings.accessRetry = 5ms;
    return settings;
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the station told, kept for the test, which waits on it; onEvent, when set, sees each event
// on the station's thread as it comes.
class Told final : public StationListener {
  public:
    void OnStationEvent(const StationEvent& event) override {
        if (onEvent) onEvent(event);
        std::lock_guard lock(m_Mutex);
        m_Events.push_back(event);
        m_Changed.notify_all();
    }

    std::vector<StationEvent> Events() const {
        std::lock_guard lock(m_Mutex);
        return m_Events;
    }
    std::vector<StationEvent> OfKind(Kind kind) const {
        std::vector<StationEvent> found;
        for (const StationEvent& event : Events())
            if (event.kind == kind) found.push_back(event);
        return found;
    }
    // Waits until n events of kind have come; far longer than any machine needs.
    bool WaitFor(Kind kind, std::size_t n) {
        std::unique_lock lock(m_Mutex);
        return m_Changed.wait_for(lock, 20s, [&] {
            return static_cast<std::size_t>(std::count_if(
                       m_Events.begin(), m_Events.end(),
                       [kind](const StationEvent& e) { return e.kind == kind; })) >= n;
        });
    }

    std::function<void(const StationEvent&)> onEvent;

  private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<StationEvent> m_Events;
};

// A station over the test's accessories, run on its own thread from Start().
struct StationUnderTest : test::Accessories {
    test::HookedBackend hook{*sim};
    Told told;
    StationSettings settings = QuickSettings();

    std::unique_ptr<HidBackend> backend;  // in place of the hook, when a test sets one

    StationController& Start(RecordsFile* records = nullptr) {
        station =
            std::make_unique<StationController>(backend ? *backend : hook, told, settings, records);
        station->Start();
        return *station;
    }
    // Waits for searches that come after now.
    bool WaitForSearches(int count) {
        const int from = hook.Listings();
        const auto end = Clock::now() + 20s;
        while (hook.Listings() < from + count) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    int ResultCode(const StationEvent& ended) {
        return DescribeOutcome(ended.engine.outcome).exitCode;
    }

    std::unique_ptr<StationController> station;  // last: it ends before what it uses
};

TEST(StationController, TakesEachAccessoryUpOncePerPlugInAndTellsItsRowInOrder) {
    StationUnderTest s;
    const int first = s.Add();
    const int second = s.Add();
    s.AddDecoys();
    StationController& station = s.Start();
    ASSERT_TRUE(s.told.WaitFor(Kind::Ended, 2));
    // Left plugged in, whatever it now reports, neither is taken up again.
    ASSERT_TRUE(s.WaitForSearches(10));
    EXPECT_EQ(s.told.OfKind(Kind::Taken).size(), 2u);

    // Unplugged and plugged in again: a new row, now at the release.
    s.sim->Unplug(first);
    ASSERT_TRUE(s.WaitForSearches(2));
    s.sim->Plug(first);
    ASSERT_TRUE(s.told.WaitFor(Kind::Ended, 3));
    station.Close();
    ASSERT_TRUE(s.told.WaitFor(Kind::Stopped, 1));

    // Each row's events, by index: taken, identified at its version, 25 steps, ended.
    std::map<std::size_t, std::vector<StationEvent>> rows;
    for (const StationEvent& event : s.told.Events())
        if (event.kind != Kind::Closing && event.kind != Kind::Stopped)
            rows[event.index].push_back(event);
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::pair<std::string, int>> expected{{test::Accessories::PathOf(first), 0},
                                                            {test::Accessories::PathOf(second), 0},
                                                            {test::Accessories::PathOf(first), 2}};
    for (std::size_t index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const auto& events = rows[index];
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events.front().kind, Kind::Taken);
        EXPECT_EQ(events.front().path, expected[index].first);
        EXPECT_EQ(events.front().verb, Verb::Install);
        EXPECT_EQ(events[1].kind, Kind::Identified);
        EXPECT_EQ(events[1].engine.version, index < 2 ? 0x0095u : RELEASE);
        EXPECT_EQ(events.back().kind, Kind::Ended);
        EXPECT_EQ(s.ResultCode(events.back()), expected[index].second);
        const auto progress = std::count_if(events.begin(), events.end(),
                                            [](const auto& e) { return e.kind == Kind::Progress; });
        EXPECT_EQ(progress, expected[index].second == 0 ? 25 : 0);
        for (const StationEvent& event : events) EXPECT_EQ(event.path, expected[index].first);
    }
    const StationState state = station.State();
    EXPECT_EQ(state.updates.done, 2);
    EXPECT_EQ(state.updates.nothing, 1);
    EXPECT_EQ(state.updates.failed, 0);
    EXPECT_EQ(state.taken, 3u);
    EXPECT_EQ(state.underWay, 0u);
    EXPECT_EQ(state.Ended(), 3u);
    EXPECT_EQ(station.Results().size(), 3u);
    EXPECT_TRUE(s.HoldsImage(first));
    EXPECT_TRUE(s.HoldsImage(second));
}

TEST(StationController, AccessoriesPluggedInTogetherAreUpdatedAtTheSameTime) {
    StationUnderTest s;
    for (int i = 0; i < 3; ++i) s.Add();
    auto rendezvous = std::make_unique<test::Rendezvous>(*s.sim, 3);
    const test::Rendezvous& met = *rendezvous;
    s.backend = std::move(rendezvous);
    s.Start();
    ASSERT_TRUE(s.told.WaitFor(Kind::Ended, 3));
    EXPECT_TRUE(met.met);
    EXPECT_EQ(s.station->State().updates.done, 3);
}

TEST(StationController, ADeniedOpenIsTriedAgainUntilTheGraceAfterItWasFirstListedEnds) {
    struct Case {
        const char* name;
        int deniedOpens;  // then access comes; -1: never
        std::chrono::milliseconds grace;
        int code;
    };
    for (const Case& c : {Case{"access comes within the grace", 3, 20s, 0},
                          Case{"it never comes", -1, 150ms, 77}}) {
        SCOPED_TRACE(c.name);
        StationUnderTest s;
        s.settings.accessGrace = c.grace;
        s.settings.accessRetry = 20ms;
        const int id = s.Add(0x0095, {.refuseOpen = OpenError::AccessDenied});
        std::atomic<int> denied{0};
        s.hook.afterOpen = [&](const std::string&, OpenError error) {
            if (error == OpenError::AccessDenied && ++denied == c.deniedOpens)
                s.sim->SetFaults(id, {});
        };
        const auto start = Clock::now();
        s.Start();
        ASSERT_TRUE(s.told.WaitFor(Kind::Ended, 1));
        const auto took = Clock::now() - start;
        EXPECT_EQ(s.ResultCode(s.told.OfKind(Kind::Ended)[0]), c.code);
        if (c.deniedOpens < 0) {
            // Tried every 20 ms for the 150 ms after it was listed, then given up.
            EXPECT_GE(took, 150ms);
            EXPECT_GE(denied.load(), 3);
            EXPECT_LE(denied.load(), 10);
        } else {
            EXPECT_EQ(denied.load(), c.deniedOpens);
        }
    }
}

TEST(StationController, ModeAndForceApplyToTheAccessoriesTakenUpAfterwardsEachVerbCounted) {
    StationUnderTest s;
    const int current = s.Add(RELEASE);
    const int forced = s.Add(RELEASE);
    const int verified = s.Add(0x0095);
    s.sim->WithAccessory(verified,
                         [](sim::SimulatedAccessory& a) { a.Load(g_FirmwareImage, RELEASE); });
    s.sim->Unplug(forced);
    s.sim->Unplug(verified);
    StationController& station = s.Start();
    ASSERT_TRUE(s.told.WaitFor(Kind::Ended, 1));

    station.SetForce(true);
    s.sim->Plug(forced);
    ASSERT_TRUE(s.told.WaitFor(Kind::Ended, 2));

    station.SetVerb(Verb::Verify);
    s.sim->Plug(verified);
    ASSERT_TRUE(s.told.WaitFor(Kind::Ended, 3));

    const auto ended = s.told.OfKind(Kind::Ended);
    const auto taken = s.told.OfKind(Kind::Taken);
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[2].verb, Verb::Verify);
    EXPECT_EQ(ended[0].engine.outcome.result, UpdateResult::VersionEqual);
    EXPECT_EQ(ended[1].engine.outcome.result, UpdateResult::Ok);
    EXPECT_EQ(ended[2].engine.outcome.result, UpdateResult::Verified);
    EXPECT_EQ(ended[2].verb, Verb::Verify);
    const StationState state = station.State();
    EXPECT_EQ(state.verb, Verb::Verify);
    EXPECT_TRUE(state.force);
    EXPECT_EQ(state.Counts(Verb::Install).done, 1);
    EXPECT_EQ(state.Counts(Verb::Install).nothing, 1);
    EXPECT_EQ(state.Counts(Verb::Verify).done, 1);
    EXPECT_EQ(state.Counts(Verb::Verify).failed, 0);
    EXPECT_FALSE(s.HoldsImage(current)) << "the gate refused it";
}

TEST(StationController, EachRecordIsOnTheDiskBeforeItsEndedEventGoesOut) {
    test::TempFolder folder;
    const auto file = folder.path / "records.jsonl";
    // A line left cut short by an earlier crash: the first record starts on a line of its own.
    std::ofstream(file, std::ios::binary) << "{\"event\":\"result\",\"path\":\"sim:9";
    RecordsFile records = RecordsFile::Fixed(file);
    StationUnderTest s;
    s.Add();
    s.Add(RELEASE);
    s.Add(0x0095, {.unplugAtWrite = 30});
    std::mutex mutex;
    std::vector<std::string> missing;
    s.told.onEvent = [&](const StationEvent& event) {
        if (event.kind != Kind::Ended) return;
        const std::string line = EventJson(event.engine) + "\n";
        if (!event.recorded || ReadFile(file).find(line) == std::string::npos) {
            std::lock_guard lock(mutex);
            missing.push_back(event.path);
        }
    };
    s.Start(&records);
    ASSERT_TRUE(s.told.WaitFor(Kind::Ended, 3));
    s.station.reset();
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);

    // The file: the cut line, then one line per result, each the watch's --json result line.
    std::string expected = "{\"event\":\"result\",\"path\":\"sim:9\n";
    for (const StationEvent& ended : s.told.OfKind(Kind::Ended))
        expected += EventJson(ended.engine) + "\n";
    EXPECT_EQ(ReadFile(file), expected);
}

TEST(StationController, ARecordThatCannotBeWrittenStopsTheIntakeUntilItCan) {
    test::TempFolder folder;
    const auto file = folder.path / "records.jsonl";
    // A folder where the file should be: no write succeeds until it goes.
    std::filesystem::create_directory(file);
    RecordsFile records = RecordsFile::Fixed(file);
    StationUnderTest s;
    const int quick = s.Add();
    const int slow = s.Add();
    const int later = s.Add();
    s.sim->SetPacing(slow, {.perReport = 2ms});
    s.sim->Unplug(later);
    StationController& station = s.Start(&records);

    // The quick one ends first and cannot be recorded; the slow one, under way, still finishes.
    ASSERT_TRUE(s.told.WaitFor(Kind::RecordsFailed, 1));
    const std::string problem = s.told.OfKind(Kind::RecordsFailed)[0].problem;
    EXPECT_NE(problem.find(file.string()), std::string::npos) << problem;
    s.sim->Plug(later);
    ASSERT_TRUE(s.told.WaitFor(Kind::Ended, 2));
    ASSERT_TRUE(s.WaitForSearches(10));
    EXPECT_EQ(s.sim->Opens(later), 0) << "taken up while its record could not be written";
    for (const StationEvent& ended : s.told.OfKind(Kind::Ended)) EXPECT_FALSE(ended.recorded);
    StationState state = station.State();
    EXPECT_EQ(state.recordsProblem, problem);
    EXPECT_EQ(state.unrecorded, 2u);
    EXPECT_TRUE(s.HoldsImage(slow));
    EXPECT_EQ(state.updates.done, 2) << "counted all the same";

    // Fixed: the next search writes both, in the order they ended, then takes the next one up.
    std::filesystem::remove(file);
    ASSERT_TRUE(s.told.WaitFor(Kind::RecordsWritten, 1));
    ASSERT_TRUE(s.told.WaitFor(Kind::Ended, 3));
    state = station.State();
    EXPECT_EQ(state.recordsProblem, "");
    EXPECT_EQ(state.unrecorded, 0u);
    const auto ended = s.told.OfKind(Kind::Ended);
    const auto recorded = s.told.OfKind(Kind::Recorded);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].index, ended[0].index);
    EXPECT_EQ(recorded[1].index, ended[1].index);
    EXPECT_EQ(ended[0].path, test::Accessories::PathOf(quick));
    EXPECT_TRUE(ended[2].recorded);
    EXPECT_EQ(ended[2].path, test::Accessories::PathOf(later));
    s.station.reset();
    EXPECT_EQ(ReadFile(file), EventJson(ended[0].engine) + "\n" + EventJson(ended[1].engine) +
                                  "\n" + EventJson(ended[2].engine) + "\n");
}

TEST(StationController, CloseLetsTheUpdateUnderWayEndThenStops) {
    StationUnderTest s;
    const int id = s.Add();
    const int later = s.Add();
    s.sim->Unplug(later);
    s.sim->SetPacing(id, {.perReport = 1ms});
    StationController& station = s.Start();
    ASSERT_TRUE(s.told.WaitFor(Kind::Progress, 3));
    station.Close();
    s.sim->Plug(later);
    ASSERT_TRUE(s.told.WaitFor(Kind::Stopped, 1));
    const auto events = s.told.Events();
    const auto at = [&](Kind kind) {
        return std::find_if(events.begin(), events.end(),
                            [kind](const StationEvent& e) { return e.kind == kind; }) -
               events.begin();
    };
    EXPECT_LT(at(Kind::Closing), at(Kind::Ended));
    EXPECT_EQ(at(Kind::Stopped), static_cast<long>(events.size()) - 1);
    EXPECT_EQ(s.told.OfKind(Kind::Ended)[0].engine.outcome.result, UpdateResult::Ok);
    EXPECT_TRUE(s.HoldsImage(id));
    EXPECT_EQ(s.sim->Opens(later), 0);
    EXPECT_TRUE(station.State().closing);
}

}  // namespace
}  // namespace tarnwick
