// The demo's accessory: simulated, plugged in at start with firmware V0.95, and answering at about
// the pace of the real one. Shared by the demo of every frontend.
#pragma once

#include <chrono>
#include <memory>

#include "sim/SimulatedBackend.h"

namespace tarnwick::demo {

inline std::unique_ptr<HidBackend> MakeDemoBackend() {
    auto backend = std::make_unique<sim::SimulatedBackend>();
    const int accessory = backend->Add(sim::SimulatedAccessory(0x0095));
    using std::chrono::milliseconds;
    backend->SetPacing(accessory, {.perReport = milliseconds(3), .perErase = milliseconds(40)});
    return backend;
}

}  // namespace tarnwick::demo
