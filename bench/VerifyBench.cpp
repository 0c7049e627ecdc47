// Verify's own cost: a verify of one accessory that holds the release, against the simulated
// accessory in process, against a bare loop that makes the same 24 exchanges (the version query,
// then one checksum query per written block) through the same backend. The argument is the
// accessory's pace in microseconds per report: 0 shows the procedure's own cost, 3000 an
// accessory paced as the command line's benchmark paces it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "BareUpdate.h"
#include "device/DeviceLink.h"
#include "sim/SimulatedBackend.h"
#include "update/FirmwareCheck.h"

namespace tarnwick {
namespace {

using bench::BareVerifyTransfers;
using bench::NullObserver;

int AddHoldingRelease(sim::SimulatedBackend& backend, const benchmark::State& state) {
    sim::SimulatedAccessory accessory;
    accessory.Load(g_FirmwareImage, static_cast<std::uint16_t>(FIRMWARE_FILE_VERSION));
    const int id = backend.Add(accessory);
    backend.SetRecording(id, false);
    backend.SetPacing(id, {.perReport = std::chrono::microseconds(state.range(0))});
    return id;
}

void FullVerify(benchmark::State& state) {
    sim::SimulatedBackend backend;
    AddHoldingRelease(backend, state);
    DeviceLink link(backend);
    NullObserver display;
    FirmwareCheck check(link, display);
    link.FindDevice();
    for (auto _ : state) {
        if (check.CheckHeld().result != UpdateResult::Verified) state.SkipWithError("not verified");
    }
}

void BareTransfers(benchmark::State& state) {
    sim::SimulatedBackend backend;
    AddHoldingRelease(backend, state);
    OpenError error;
    auto device = backend.Open(backend.ListInterfaces(DEVICE_VID, DEVICE_PID).front(), error);
    for (auto _ : state) benchmark::DoNotOptimize(BareVerifyTransfers(*device));
}

BENCHMARK(FullVerify)->Arg(0)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareTransfers)->Arg(0)->Arg(3000)->Unit(benchmark::kMicrosecond);

// Prints the usual table, then verify's overhead as a ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The median of repetitions where there are several, else the one run.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                m_Times[run.run_name.function_name + "/" + run.run_name.args] =
                    run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* pace : {"0", "3000"}) {
            const std::string full = std::string("FullVerify/") + pace;
            const std::string bare = std::string("BareTransfers/") + pace;
            if (m_Times.count(full) && m_Times.count(bare))
                std::printf(
                    "verify / bare transfers, %s us per report: %.3f (target: at most 1.05)\n",
                    pace, m_Times[full] / m_Times[bare]);
        }
    }

  private:
    std::map<std::string, double> m_Times;
};

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tarnwick::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
