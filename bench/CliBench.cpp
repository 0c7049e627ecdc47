// tarnwick-updater-cli update --all over 1, 2, 4 and 8 simulated accessories paced like the real
// one (3 ms a report, 40 ms more for an erase, as the demo): the wall time of each count, and its
// ratio to one accessory. Goal: 8 accessories in at most 1.2 times the time of one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "cli/Cli.h"
#include "sim/SimulatedBackend.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

void UpdateAll(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        sim::SimulatedBackend backend;
        for (int i = 0; i < count; ++i) {
            const int id = backend.Add(sim::SimulatedAccessory(0x0095));
            backend.SetRecording(id, false);
            backend.SetPacing(id, {.perReport = 3ms, .perErase = 40ms});
        }
        std::ostringstream out;
        std::ostringstream err;
        cli::CliEnvironment env{.backend = backend, .out = out, .err = err};
        state.ResumeTiming();
        const int code = cli::RunCli({"update", "--all"}, env);
        if (code != EXIT_DONE) state.SkipWithError(("exit code " + std::to_string(code)).c_str());
    }
}

BENCHMARK(UpdateAll)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Prints the usual table, then the median of each count against the median of one accessory.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.aggregate_name == "median")
                m_Times[std::stoi(run.run_name.args)] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (!m_Times.count(1)) return;
        std::printf("\naccessories | wall time (median) | ratio to one\n");
        std::printf("----------- | ------------------ | ------------\n");
        for (const auto& [count, time] : m_Times)
            std::printf("%11d | %15.0f ms | %12.3f\n", count, time, time / m_Times[1]);
        if (m_Times.count(8))
            std::printf("8 / 1: %.3f (target: at most 1.2)\n", m_Times[8] / m_Times[1]);
    }

  private:
    std::map<int, double> m_Times;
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
