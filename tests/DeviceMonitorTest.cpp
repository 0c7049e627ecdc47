/*
 * Runs the controller's monitor thread with short intervals against a simulated accessory and
 * judges it by what a recording display shows. The test thread plugs, unplugs or injects faults
 * while the monitor searches, identifies and probes, so results are awaited with a time limit
 * instead of being read at once. Where order matters, the recorded events are compared afterwards.
 * The last test races clicks on Update against the monitor and checks that the two don't mix their
 * device traffic.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "ExpectedMessages.h"
#include "RecordingView.h"
#include "TracingBackend.h"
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
using test::RecordingView;

// Bounds each read from a silent accessory, and with it how long Stop can be held up by an
// identification in progress.
constexpr int REPLY_LIMIT_MS = 100;
// The search interval applies while no device is held, the shorter probe interval once one is.
constexpr MonitorTiming TIMING{.searchInterval = 100ms, .probeInterval = 20ms};
// Room for a slow machine (and the sanitizers) on top of an interval.
constexpr auto SLACK = 1500ms;

class DeviceMonitorTest : public ::testing::Test {
  protected:
    // Also reached when an ASSERT leaves a test early, so the thread ends before the backend and
    // display it uses are destroyed. A test may have stopped the monitor already, so a second Stop
    // has to be harmless.
    void TearDown() override { monitor.Stop(); }

    SimulatedBackend backend;
    RecordingView display;
    UpdaterController controller{
        backend, display, {.monitor = TIMING, .busyPause = 10ms, .replyTimeoutMs = REPLY_LIMIT_MS}};
    // Refers into the controller, as monitor does, so both must be declared after it.
    DeviceLink& link = controller.Link();
    DeviceMonitor& monitor = controller.Monitor();
};

TEST_F(DeviceMonitorTest, AccessoryPresentAtStartIsShownAfterOneSearchInterval) {
    backend.Add(SimulatedAccessory(0x0095));
    // Taken before Start, so the measured time covers the whole first interval and a scheduling
    // delay can't make it look too short.
    const auto start = Clock::now();
    monitor.Start();
    ASSERT_TRUE(
        display.WaitFor([&] { return display.ShowsAccessory(); }, TIMING.searchInterval + SLACK));
    EXPECT_GE(Clock::now() - start, TIMING.searchInterval);
    // The hex digits of 0x0095 are shown as they stand, with the high byte before the point.
    EXPECT_EQ(display.VersionText(), "V0.95");
    // Identification asked for the version, then for the checksum of all 24 blocks.
    const auto received = backend.Received(0);
    // A lower bound, because probes may already have followed the two identification queries.
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0][2], CMD_READ_VERSION);
    EXPECT_EQ(received[1][2], CMD_READ_CHECKSUM);
    EXPECT_EQ(GetLe32(received[1], 5), FLASH_BASE);
    EXPECT_EQ(received[1][9], 24);
}

TEST_F(DeviceMonitorTest, WrongIdentityShowsNoZandrelAndIsNeverIdentifiedAgain) {
    const int other = backend.Add(SimulatedAccessory(0x0095, 0x35));
    monitor.Start();
    ASSERT_TRUE(display.WaitFor([&] { return display.DeviceText() == NOT_ZANDREL_TEXT; }));
    // Probes write without reading, so any further read would mean that the accessory was
    // identified again.
    const int readsAfterIdentification = backend.Reads(other);
    std::this_thread::sleep_for(10 * TIMING.probeInterval);
    EXPECT_EQ(display.DeviceText(), NOT_ZANDREL_TEXT);
    EXPECT_EQ(display.VersionText(), "");
    EXPECT_FALSE(display.UpdateEnabled());
    EXPECT_EQ(backend.Reads(other), readsAfterIdentification) << "only probed, never asked again";
    // Identification accounts for two writes, the version and checksum queries; a third has to be
    // a probe.
    EXPECT_GT(backend.Writes(other), 2) << "probed while it stays plugged";
}

TEST_F(DeviceMonitorTest, UnplugWhileIdleClearsTheDisplayAndReplugFillsItAgain) {
    const int accessory = backend.Add(SimulatedAccessory(0x0095));
    monitor.Start();
    ASSERT_TRUE(display.WaitFor([&] { return display.ShowsAccessory(); }));

    backend.Unplug(accessory);
    const auto unplugged = Clock::now();
    ASSERT_TRUE(
        display.WaitFor([&] { return display.ShowsNothing(); }, TIMING.probeInterval + SLACK));
    EXPECT_LT(Clock::now() - unplugged, TIMING.probeInterval + SLACK);
    // Checked without another wait, so the monitor must let go of the device before it clears the
    // display.
    EXPECT_FALSE(link.HoldsDevice());
    EXPECT_EQ(backend.OpenHandles(accessory), 0);

    backend.Plug(accessory);
    ASSERT_TRUE(display.WaitFor([&] { return display.ShowsAccessory(); },
                                2 * TIMING.searchInterval + SLACK));
    EXPECT_EQ(display.VersionText(), "V0.95");
}

TEST_F(DeviceMonitorTest, DeniedAccessSaysSoUntilTheAccessoryOpensOrGoesAway) {
    const int accessory = backend.Add();
    backend.SetFaults(accessory, Faults{.refuseOpen = OpenError::AccessDenied});
    monitor.Start();
    ASSERT_TRUE(display.WaitFor([&] { return display.DeviceText() == NO_ACCESS_TEXT; }));
    EXPECT_FALSE(display.UpdateEnabled());

    backend.Unplug(accessory);
    ASSERT_TRUE(display.WaitFor([&] { return display.DeviceText().empty(); }));

    // Cleared while the accessory is away, so the first search that meets it again can open it.
    backend.SetFaults(accessory, Faults{});
    backend.Plug(accessory);
    ASSERT_TRUE(display.WaitFor([&] { return display.ShowsAccessory(); }));
}

TEST_F(DeviceMonitorTest, UnplugDuringAnUpdateIsNoticedOnlyAfterTheUpdateEnds) {
    const int accessory = backend.Add(SimulatedAccessory(0x0095));
    monitor.Start();
    ASSERT_TRUE(display.WaitFor([&] { return display.ShowsAccessory(); }));
    // Slow enough that the monitor gets several chances to probe while the update runs.
    backend.SetPacing(accessory, {.perReport = 1ms});
    // The fault counts writes from the accessory's first one, hence the offset. Write 200 of an
    // update is the eighth data report of block 10, which starts at write 2 + 10 * 19 = 192. Up to
    // seven probes slipping in before the click still leave the unplug among that block's data, so
    // the result stays DataFailed.
    backend.SetFaults(accessory, Faults{.unplugAtWrite = backend.Writes(accessory) + 200});
    controller.Click(false);
    ASSERT_TRUE(display.WaitFor([&] { return display.ShowsNothing(); }));

    const auto events = display.Events();
    const auto message = std::find(events.begin(), events.end(),
                                   "message:" + test::ExpectedText(UpdateResult::DataFailed));
    const auto cleared = std::find(events.begin(), events.end(), "device:");
    ASSERT_NE(message, events.end());
    // Needed before the comparison: a missing event would leave cleared at the end, and any
    // message would then count as earlier.
    ASSERT_NE(cleared, events.end());
    EXPECT_LT(message, cleared);
}

TEST_F(DeviceMonitorTest, StopEndsPromptlyWhileTheMonitorSleeps) {
    RecordingView view;
    UpdaterController asleep(backend, view,
                             {.monitor = {.searchInterval = 10s, .probeInterval = 10s}});
    DeviceMonitor& sleeper = asleep.Monitor();
    sleeper.Start();
    // Gives the monitor time to enter its 10 s sleep; a Stop that waited the sleep out would far
    // exceed SLACK.
    std::this_thread::sleep_for(50ms);
    const auto start = Clock::now();
    sleeper.Stop();
    EXPECT_LT(Clock::now() - start, SLACK) << "the sleep is cut short";
    EXPECT_FALSE(sleeper.IsRunning());
}

TEST_F(DeviceMonitorTest, StopWhileIdentifyingASilentAccessoryWaitsForTheReadsAndEnds) {
    const int accessory = backend.Add();
    backend.SetFaults(accessory, Faults{.silent = true});
    monitor.Start();
    // The first write is the version query, so Stop arrives around the wait for a reply that won't
    // come.
    ASSERT_TRUE(display.WaitFor([&] { return backend.Writes(accessory) > 0; }));
    const auto start = Clock::now();
    monitor.Stop();
    // At most the two reads of one identification, each bounded by the reply limit.
    EXPECT_LT(Clock::now() - start, 2 * std::chrono::milliseconds(REPLY_LIMIT_MS) + SLACK);
    EXPECT_FALSE(monitor.IsRunning());
}

// Clicks on Update arrive at random moments while the monitor searches, identifies and probes,
// and the accessory comes and goes. An update must own the device from its search to its last
// exchange: no monitor traffic may fall inside it.
TEST(DeviceMonitorOverlap, UpdateNeverOverlapsASearchOrIdentification) {
    SimulatedBackend simulated;
    const int accessory = simulated.Add(SimulatedAccessory(0x0095));
    // At 100 us a report, the 439 writes of a full update take some 44 ms, dozens of probe
    // intervals in which the monitor could break in.
    simulated.SetPacing(accessory, {.perReport = 100us});
    test::TracingBackend backend(simulated);
    RecordingView display;
    UpdaterController controller(backend, display,
                                 {.monitor = {.searchInterval = 3ms, .probeInterval = 1ms},
                                  .busyPause = 1ms,
                                  .replyTimeoutMs = 20});
    DeviceLink& link = controller.Link();
    controller.Start();

    // The fixed seed repeats the same delays on every run; how the threads interleave still
    // varies.
    std::mt19937 random(12345);
    for (int click = 0; click < 40; ++click) {
        // The accessory comes back at a random moment around the click, so that the monitor's
        // search and identification race with the click's own search.
        simulated.Unplug(accessory);
        // Each round starts with no device held, so the monitor has to search again too.
        ASSERT_TRUE(display.WaitFor([&] { return !link.HoldsDevice(); }));
        const auto replugAfter = std::chrono::microseconds(random() % 5000);
        // The delay was drawn beforehand, so the generator stays on one thread. Nothing may return
        // between here and join, because destroying a joinable std::thread ends the program.
        std::thread replug([&] {
            std::this_thread::sleep_for(replugAfter);
            simulated.Plug(accessory);
        });
        // Up to 4 ms against up to 5 ms for the replug, so the click can fall on either side of
        // it.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        backend.BeginSpan();
        // Forced: every found accessory gets a full update.
        controller.Click(true);
        backend.EndSpan();
        replug.join();
    }
    controller.Stop();

    EXPECT_EQ(backend.ForeignCallsInSpans(), 0);
    // Without this, a run in which no click met the accessory would pass the check above having
    // tested nothing.
    EXPECT_GT(backend.SpanCalls(), 500) << "some clicks found the accessory and updated it";
    // The accessory is unplugged only between clicks, so an update that begins can finish; a click
    // that finds nothing leaves no message.
    for (const auto& message : display.Messages()) EXPECT_EQ(message.caption, "OK") << message.text;
}

}  // namespace
}  // namespace tarnwick
