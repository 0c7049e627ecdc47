// tarnwick-e2e-bench.exe: the Windows half of the end-to-end benchmark. Runs under wine inside the
// test machine, where the virtual accessory (started beside it) is a hidraw device that wine
// presents as a HID interface: a full update over the program's own Windows backend against the
// same transfers made straight through it (E2eRounds.h).
// Usage: tarnwick-e2e-bench.exe ROUNDS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "E2eRounds.h"
#include "device/WindowsHidBackend.h"

int main(int argc, char* argv[]) {
    using namespace tarnwick;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ROUNDS\n", argv[0]);
        return 2;
    }
    WindowsHidBackend backend;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (backend.ListInterfaces(DEVICE_VID, DEVICE_PID).empty()) {
        if (std::chrono::steady_clock::now() > end) {
            std::printf("E2E-BENCH-WINDOWS-ERROR the virtual accessory did not appear\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return e2e::RunRounds(backend, std::max(1, std::atoi(argv[1])), "E2E-BENCH-WINDOWS", 1.05);
}
