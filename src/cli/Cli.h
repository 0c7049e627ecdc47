// tarnwick-updater-cli: lists the attached accessories, updates them and verifies them, for
// scripts, benches and production stations without a display. RunCli is the whole tool; main() only
// hands it the real backend and the process's streams, so that tests and benchmarks run it in
// process.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "control/Interruption.h"
#include "control/Outcomes.h"
#include "device/HidBackend.h"
#include "update/AccessoryEngine.h"

namespace tarnwick::cli {

struct CliEnvironment {
    // Reaches the accessories; shared by the threads of --all, which never enumerate or open
    // through it at the same time.
    HidBackend& backend;
    std::ostream& out;
    std::ostream& err;
    // out is a terminal: progress bars are drawn and redrawn in place. Otherwise no escape code
    // is ever written.
    bool terminal = false;
    // Device timings; tests shorten them.
    EngineTiming timing{};
    // How often watch probes an accessory it holds, as the dialog's monitor does.
    std::chrono::milliseconds probeInterval{200};
    // How often --wait and watch look for accessories, and how long an accessory that just
    // appeared may stay unopenable (its access rights are being set up) before that is an error.
    std::chrono::milliseconds searchInterval{1000};
    std::chrono::milliseconds accessGrace{3000};
    // How often an accessory that may not be opened yet is tried again meanwhile (update --wait,
    // verify --wait and watch alike).
    std::chrono::milliseconds accessRetry{200};
    // Raised when the user presses Ctrl+C (or the tool gets SIGTERM): waits end at once, updates
    // and verifies under way run to their end. None: the tool is never interrupted.
    Interruption* interruption = nullptr;
};

// Runs the tool with its arguments (without the program's name) and returns its exit code.
int RunCli(const std::vector<std::string>& args, CliEnvironment& env);

}  // namespace tarnwick::cli
