// tarnwick-e2e-bench: the update procedure's own cost on the real path. A full update through
// FirmwareUpdate and DeviceLink, against a bare loop that makes the same transfers straight
// through the hidapi backend, both to the virtual accessory on the kernel's USB stack
// (E2eRounds.h). Says where the accessory was (E2E-BENCH-PHYS).
// Usage: tarnwick-e2e-bench ACCESSORY_PROGRAM WORK_DIR ROUNDS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "AccessoryProcess.h"
#include "E2eRounds.h"
#include "device/HidapiBackend.h"

namespace tarnwick::e2e {
namespace {

using Clock = std::chrono::steady_clock;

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

    const int status = RunRounds(backend, rounds, "E2E-BENCH", 1.02);
    for (const std::string& place : accessory.Places())
        std::printf("E2E-BENCH-PHYS %s\n", place.c_str());
    accessory.Stop();
    return status;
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
