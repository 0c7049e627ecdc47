// The update procedure's own cost: a full update against the in-process simulated accessory,
// against a bare loop that makes the same transfers through the same backend.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "BareUpdate.h"
#include "device/DeviceLink.h"
#include "sim/SimulatedBackend.h"
#include "update/FirmwareUpdate.h"

namespace tarnwick {
namespace {

using bench::NullObserver;

void FullUpdate(benchmark::State& state) {
    sim::SimulatedBackend backend;
    backend.SetRecording(backend.Add(sim::SimulatedAccessory(0x0095)), false);
    DeviceLink link(backend);
    NullObserver display;
    FirmwareUpdate update(link, display);
    link.FindDevice();
    for (auto _ : state) update.UpdateFirmware(g_FirmwareImage, bench::FORCED);
}

// The same transfers, straight through the backend.
void BareTransfers(benchmark::State& state) {
    sim::SimulatedBackend backend;
    backend.SetRecording(backend.Add(sim::SimulatedAccessory(0x0095)), false);
    OpenError error;
    auto device = backend.Open(backend.ListInterfaces(DEVICE_VID, DEVICE_PID).front(), error);
    for (auto _ : state) benchmark::DoNotOptimize(bench::BareUpdateTransfers(*device));
}

BENCHMARK(FullUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BareTransfers)->Unit(benchmark::kMillisecond);

// Prints the usual table, then the procedure's overhead as a ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The median of repetitions where there are several, else the one run.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                m_Times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (m_Times.count("FullUpdate") && m_Times.count("BareTransfers"))
            std::printf("update / bare transfers: %.3f (target: at most 1.05)\n",
                        m_Times["FullUpdate"] / m_Times["BareTransfers"]);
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
