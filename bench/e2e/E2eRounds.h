// The rounds of the end-to-end benchmark, on whichever HID backend the platform has: a full update
// through FirmwareUpdate and DeviceLink against a bare loop that makes the same transfers
// straight through the backend. Rounds alternate the two; prints each round, the medians and the
// median of the rounds' ratios (each round's two runs are back to back, so a drift of the
// machine's speed over the run falls on both) on a line that starts with the given tag.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "BareUpdate.h"
#include "device/DeviceLink.h"
#include "device/HidBackend.h"
#include "update/FirmwareUpdate.h"

namespace tarnwick::e2e {

namespace rounds {

using Clock = std::chrono::steady_clock;

inline double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// One full update; -1 when it did not succeed.
inline double FullUpdate(HidBackend& backend) {
    DeviceLink link(backend);
    bench::NullObserver display;
    FirmwareUpdate update(link, display);
    if (!link.FindDevice()) return -1;
    const auto start = Clock::now();
    update.UpdateFirmware(g_FirmwareImage, bench::FORCED);
    const double took = Milliseconds(Clock::now() - start);
    return display.outcome.result == UpdateResult::Ok ? took : -1;
}

// The same 439 writes and 71 reads, straight through the backend; -1 when a reply was missing.
// How long the open took, into opened.
inline double BareTransfers(HidBackend& backend, double& opened) {
    const auto paths = backend.ListInterfaces(DEVICE_VID, DEVICE_PID);
    OpenError error;
    const auto opening = Clock::now();
    auto device = paths.empty() ? nullptr : backend.Open(paths.front(), error);
    opened = Milliseconds(Clock::now() - opening);
    if (!device) return -1;
    const auto start = Clock::now();
    const bool replied = bench::BareUpdateTransfers(*device);
    const double took = Milliseconds(Clock::now() - start);
    return replied ? took : -1;
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace rounds

// Returns 0 when every round ran; prints "<tag>-ERROR ..." otherwise. target: the ratio's.
inline int RunRounds(HidBackend& backend, int count, const char* tag, double target) {
    using namespace rounds;
    std::vector<double> full, bare, ratios, opens;
    double opened = 0;
    for (int round = 0; round < count; ++round) {
        // Alternate which goes first, so that a drift of the machine's speed falls on both.
        const bool fullFirst = round % 2 == 1;
        const double a = fullFirst ? FullUpdate(backend) : BareTransfers(backend, opened);
        const double b = fullFirst ? BareTransfers(backend, opened) : FullUpdate(backend);
        const double f = fullFirst ? a : b;
        const double t = fullFirst ? b : a;
        if (f < 0 || t < 0) {
            std::printf("%s-ERROR round %d: %s failed\n", tag, round + 1,
                        f < 0 ? "the update" : "the bare transfers");
            std::fflush(stdout);
            return 1;
        }
        full.push_back(f);
        bare.push_back(t);
        ratios.push_back(f / t);
        opens.push_back(opened);
        std::printf("  round %d: update %.1f ms, bare transfers %.1f ms\n", round + 1, f, t);
        std::fflush(stdout);
    }
    std::printf(
        "%s rounds=%d update_ms=%.1f bare_ms=%.1f ratio=%.3f (target: at most %.2f) open_ms=%.1f\n",
        tag, count, Median(full), Median(bare), Median(ratios), target, Median(opens));
    std::fflush(stdout);
    return 0;
}

}  // namespace tarnwick::e2e
