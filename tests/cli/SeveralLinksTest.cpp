// Links to several accessories at once, as the command line's --all makes them: each link and
// each update keeps its own version and checksum total.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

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

// Shows a link one accessory of the backend only.
class OnePath final : public HidBackend {
  public:
    OnePath(HidBackend& inner, std::string path) : m_Inner(inner), m_Path(std::move(path)) {}
    std::vector<std::string> ListInterfaces(std::uint16_t vendorId,
                                            std::uint16_t productId) override {
        for (const std::string& path : m_Inner.ListInterfaces(vendorId, productId))
            if (path == m_Path) return {path};
        return {};
    }
    std::unique_ptr<HidDevice> Open(const std::string& path, OpenError& error) override {
        return m_Inner.Open(path, error);
    }

  private:
    HidBackend& m_Inner;
    std::string m_Path;
};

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

std::uint32_t ExpectedTotal() {
    std::uint32_t total = SKIPPED_BLOCK_SUM;
    for (std::uint32_t i = 0; i < BLOCK_COUNT; ++i)
        if (i != SKIPPED_BLOCK) total += g_BlockChecksums[i];
    return total;
}

class SeveralLinksTest : public ::testing::Test {
  protected:
    SimulatedBackend backend;
    const int newer = backend.Add(SimulatedAccessory(0x0101));
    const int older = backend.Add(SimulatedAccessory(0x0095));
    OnePath newerOnly{backend, "sim:0000"};
    OnePath olderOnly{backend, "sim:0001"};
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
    EXPECT_EQ(firstOutcome.checksumTotal, ExpectedTotal());
    EXPECT_EQ(secondOutcome.checksumTotal, ExpectedTotal());
}

}  // namespace
}  // namespace tarnwick
