// One accessory of the command line: its own backend that sees only its path, its view, and its
// controller, all used by the one thread that handles it. list, update and watch run one such
// thread per accessory, so that several accessories are served at the same time.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

#include "cli/Cli.h"
#include "cli/PathBackend.h"
#include "cli/Reporter.h"
#include "cli/TerminalView.h"
#include "control/UpdaterController.h"

namespace tarnwick::cli {

// The tool's own texts about an accessory; the accessory's and the update's are the dialog's
// (control/Texts.h).
extern const char* const NO_ACCESS_HINT;
extern const char* const GONE_TEXT;
extern const char* const GONE_BEFORE_UPDATE_TEXT;

// What became of one accessory.
struct Result {
    std::string path;
    int code = EXIT_NO_ACCESSORY;  // as update exits for this accessory alone
    std::string message;
    Phase phase = Phase::Searching;  // what identification found
    std::string version;             // the version text, when identified
};

class Accessory {
  public:
    using Clock = std::chrono::steady_clock;

    // index numbers the accessory for the reporter's bars.
    Accessory(CliEnvironment& env, std::mutex& hidLock, Reporter& reporter, std::string path,
              std::size_t index);

    // Searches and identifies at once. An accessory that cannot be opened yet is tried again
    // every retryInterval until retryUntil (its access rights may still be being set up after a
    // plug-in); when interruptible, Ctrl+C ends the retries.
    void Identify(Clock::time_point retryUntil, Clock::duration retryInterval, bool interruptible);
    // Installs the release on an identified accessory, through the version gate.
    void Update(UpdateFlags flags);
    // Whether the connection of the last search or update is still held.
    bool Holds() { return m_Controller.Link().HoldsDevice(); }
    // Probes the held accessory as the dialog's monitor does; false once it is gone (its handle
    // fails), and at once when nothing is held.
    bool Probe();

    const Result& GetResult() const { return m_Result; }

  private:
    void OnState(const UpdaterState& state);

    CliEnvironment& m_Env;
    Reporter& m_Reporter;
    const std::string m_Path;
    const std::size_t m_Index;
    Result m_Result;
    int m_LastStep = 0;
    PathBackend m_Backend;
    TerminalView m_View;
    UpdaterController m_Controller;  // last: it goes first, before what it uses
};

}  // namespace tarnwick::cli
