// Links to several accessories at once, as the command line's --all makes them: each link and
// each update keeps its own version and checksum total.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>

#include "ExpectedMessages.h"
#include "cli/PathBackend.h"
#include "device/DeviceLink.h"
#include "device/DeviceMonitor.h"
#include "sim/SimulatedBackend.h"
#include "update/FirmwareUpdate.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using sim::Faults;
using sim::SimulatedAccessory;
using sim::SimulatedBackend;

struct Observer final : UpdateObserver, MonitorListener {
    void OnUpdateStarted() override {}
    void OnProgressStep() override {
        if (++steps == 5 && atFifthStep) atFifthStep();
    }
    void OnDeviceVersion(std::uint32_t) override {}
    void OnUpdateEnded(const UpdateOutcome&) override {}
    void OnMonitorEvent(const MonitorEvent& event) override { found = event; }
    int steps = 0;
    std::function<void()> atFifthStep;
    MonitorEvent found;
};

class SeveralLinksTest : public ::testing::Test {
  protected:
    SimulatedBackend backend;
    const int newer = backend.Add(SimulatedAccessory(0x0101));
    const int older = backend.Add(SimulatedAccessory(0x0095));
    // Each link sees its own accessory only, as the command line's --all makes them.
    std::mutex hidLock;
    cli::PathBackend newerOnly{backend, hidLock, "sim:0000"};
    cli::PathBackend olderOnly{backend, hidLock, "sim:0001"};
    DeviceLink newerLink{newerOnly, 50};
    DeviceLink olderLink{olderOnly, 50};
    Observer newerObserver;
    Observer olderObserver;
};

TEST_F(SeveralLinksTest, AMissingVersionReplyFallsBackToThisAccessorysOwnVersion) {
    DeviceMonitor newerMonitor(newerLink, newerObserver);
    DeviceMonitor olderMonitor(olderLink, olderObserver);
    newerMonitor.RunPass();
    olderMonitor.RunPass();  // read last: a version shared by the links would now be 0x0095
    EXPECT_EQ(newerObserver.found.version, 0x0101u);
    EXPECT_EQ(olderObserver.found.version, 0x0095u);

    // The update's version query goes unanswered: the gate uses what this link read last.
    backend.SetFaults(newer, Faults{.silentAtReply = 3});  // identification took two replies
    FirmwareUpdate update(newerLink, newerObserver, g_BlockChecksums, 0ms);
    EXPECT_EQ(update.InstallRelease().result, UpdateResult::VersionHigher);
    EXPECT_EQ(backend.Received(newer).size(), 3u);  // two for identification, one query
}

TEST_F(SeveralLinksTest, UpdatesThatOverlapKeepTheirOwnTotals) {
    FirmwareUpdate first(olderLink, olderObserver, g_BlockChecksums, 0ms);
    backend.WithAccessory(newer, [](SimulatedAccessory& a) { a.version = 0x0095; });
    FirmwareUpdate second(newerLink, newerObserver, g_BlockChecksums, 0ms);
    UpdateOutcome secondOutcome;
    // The second update runs whole in the middle of the first.
    olderObserver.atFifthStep = [&] { secondOutcome = second.InstallRelease(); };
    const UpdateOutcome firstOutcome = first.InstallRelease();
    EXPECT_EQ(firstOutcome.result, UpdateResult::Ok);
    EXPECT_EQ(secondOutcome.result, UpdateResult::Ok);
    EXPECT_EQ(firstOutcome.checksumTotal, test::ReleaseTotal());
    EXPECT_EQ(secondOutcome.checksumTotal, test::ReleaseTotal());
}

}  // namespace
}  // namespace tarnwick
