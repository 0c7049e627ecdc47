// tarnwick-e2e-bench: the update procedure's own cost on the real path. A full update through
// FirmwareUpdate and DeviceLink, against a bare loop that makes the same transfers straight
// through the hidapi backend, both to the virtual accessory over uhid. Rounds alternate the two;
// prints the medians and their ratio.
// Usage: tarnwick-e2e-bench ACCESSORY_PROGRAM WORK_DIR ROUNDS
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "AccessoryProcess.h"
#include "BareUpdate.h"
#include "device/DeviceLink.h"
#include "device/HidapiBackend.h"
#include "update/FirmwareUpdate.h"

namespace tarnwick::e2e {
namespace {

using Clock = std::chrono::steady_clock;

using bench::NullObserver;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// One full update; -1 when it did not succeed.
double FullUpdate(HidBackend& backend) {
    DeviceLink link(backend);
    NullObserver display;
    FirmwareUpdate update(link, display);
    if (!link.FindDevice()) return -1;
    const auto start = Clock::now();
    update.UpdateFirmware(g_FirmwareImage, bench::FORCED);
    const double took = Milliseconds(Clock::now() - start);
    return display.outcome.result == UpdateResult::Ok ? took : -1;
}

// The same 439 writes and 71 reads, straight through the backend; -1 when a reply was missing.
double BareTransfers(HidBackend& backend) {
    const auto paths = backend.ListInterfaces(DEVICE_VID, DEVICE_PID);
    OpenError error;
    auto device = paths.empty() ? nullptr : backend.Open(paths.front(), error);
    if (!device) return -1;
    const auto start = Clock::now();
    const bool replied = bench::BareUpdateTransfers(*device);
    const double took = Milliseconds(Clock::now() - start);
    return replied ? took : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int Run(const std::string& program, const std::string& workDir, int rounds) {
    AccessoryProcess accessory(program, workDir, "bench", {}, false);
    HidapiBackend backend;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (backend.ListInterfaces(DEVICE_VID, DEVICE_PID).empty()) {
        if (Clock::now() > end) {
            std::printf("E2E-BENCH-ERROR the virtual accessory did not appear\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    std::vector<double> full, bare;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which goes first, so that a drift of the machine's speed falls on both.
        const bool fullFirst = round % 2 == 1;
        const double a = fullFirst ? FullUpdate(backend) : BareTransfers(backend);
        const double b = fullFirst ? BareTransfers(backend) : FullUpdate(backend);
        const double f = fullFirst ? a : b;
        const double t = fullFirst ? b : a;
        if (f < 0 || t < 0) {
            std::printf("E2E-BENCH-ERROR round %d: %s failed\n", round + 1,
                        f < 0 ? "the update" : "the bare transfers");
            return 1;
        }
        full.push_back(f);
        bare.push_back(t);
        std::printf("  round %d: update %.1f ms, bare transfers %.1f ms\n", round + 1, f, t);
    }
    const double fullMs = Median(full), bareMs = Median(bare);
    std::printf(
        "E2E-BENCH rounds=%d update_ms=%.1f bare_ms=%.1f ratio=%.3f (target: at most "
        "1.05)\n",
        rounds, fullMs, bareMs, fullMs / bareMs);
    std::fflush(stdout);
    accessory.Stop();
    return 0;
}

}  // namespace
}  // namespace tarnwick::e2e

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ACCESSORY_PROGRAM WORK_DIR ROUNDS\n", argv[0]);
        return 2;
    }
    return tarnwick::e2e::Run(argv[1], argv[2], std::max(1, std::atoi(argv[3])));
}
