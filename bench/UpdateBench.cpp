// The update procedure's own cost: a full update against the in-process simulated accessory,
// against a bare loop that makes the same transfers through the same backend.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "device/DeviceLink.h"
#include "sim/SimulatedBackend.h"
#include "update/FirmwareUpdate.h"

namespace tarnwick {
namespace {

class NullDisplay : public IDisplayOperations {
  public:
    void SetDeviceText(const std::string&) override {}
    void SetDeviceVersionText(std::uint32_t) override {}
    void ClearDeviceVersionText() override {}
    void EnableUpdate(bool) override {}
    void SetProgressZero() override {}
    void StepProgress() override {}
    void ShowMessage(const std::string& text, const std::string&) override {
        benchmark::DoNotOptimize(text.data());
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    bool IsShiftDown() override { return true; }
};

void FullUpdate(benchmark::State& state) {
    sim::SimulatedBackend backend;
    backend.SetRecording(backend.Add(sim::SimulatedAccessory(0x0095)), false);
    CDeviceLink link(backend);
    NullDisplay display;
    CFirmwareUpdate update(link, display);
    link.FindDevice();
    for (auto _ : state) update.UpdateFirmware(g_FirmwareImage);
}

// The same 439 writes and 71 reads, straight through the backend.
void BareTransfers(benchmark::State& state) {
    sim::SimulatedBackend backend;
    backend.SetRecording(backend.Add(sim::SimulatedAccessory(0x0095)), false);
    OpenError error;
    auto device = backend.Open(backend.ListInterfaces(DEVICE_VID, DEVICE_PID).front(), error);
    Report out{};
    std::array<std::uint8_t, REPORT_PAYLOAD> in{};
    const auto command = [&](std::uint8_t code, std::uint32_t address, std::uint8_t field) {
        PutCommandHeader(out, code);
        PutLe32(out, POS_ADDRESS, address);
        out[POS_BLOCK_FIELD] = field;
        device->Write(out);
        device->Read(in, REPLY_TIMEOUT_MS);
    };
    for (auto _ : state) {
        command(CMD_READ_VERSION, 0, 0);
        for (std::uint32_t block = 0; block < BLOCK_COUNT; ++block) {
            if (block == 22) continue;
            command(CMD_ERASE_BLOCK, BlockAddress(block), static_cast<std::uint8_t>(block));
            for (std::uint32_t piece = 0; piece < REPORTS_PER_BLOCK; ++piece) {
                std::copy_n(g_FirmwareImage.begin() + block * BLOCK_SIZE + piece * REPORT_PAYLOAD,
                            REPORT_PAYLOAD, out.begin() + 1);
                device->Write(out);
            }
            command(CMD_PROGRAM_BLOCK, BlockAddress(block), 0);
            command(CMD_READ_CHECKSUM, BlockAddress(block), 1);
        }
        command(CMD_READ_VERSION, 0, 0);
        benchmark::DoNotOptimize(in.data());
    }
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
