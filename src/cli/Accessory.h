// One accessory as the command line handles it, on the engine that the scheduler gives its
// thread: identification (tried again for a while when it cannot be opened yet), then the verb
// (the update, or a verify).
#pragma once

#include <chrono>
#include <functional>

#include "cli/Reporter.h"
#include "control/Interruption.h"
#include "update/AccessoryEngine.h"

namespace tarnwick::cli {

using Clock = std::chrono::steady_clock;

// Identifies the accessory. One that cannot be opened yet is tried again every retryInterval
// until retryUntil (its access rights may still be being set up after a plug-in). The pauses
// between tries wait on interruption: Ctrl+C ends them at once, with what the last try found.
Identification IdentifyAccessory(AccessoryEngine& engine, Clock::time_point retryUntil,
                                 Clock::duration retryInterval, Interruption& interruption);

// Identifies the accessory as above, then runs verb (Install with force, or Verify) when it
// identified itself, or ends its handling with what identification found. The engine reports the
// end.
void HandleAccessory(AccessoryEngine& engine, Clock::time_point retryUntil,
                     Clock::duration retryInterval, Interruption& interruption, Verb verb,
                     bool force);

// Passes the engines' events on: progress to the reporter, the end to onEnded. From the
// accessories' threads.
class EventRelay final : public EngineListener {
  public:
    EventRelay(Reporter& reporter, std::function<void(const EngineEvent&)> onEnded)
        : m_Reporter(reporter), m_OnEnded(std::move(onEnded)) {}

    void OnEngineEvent(const EngineEvent& event) override {
        if (event.kind == EngineEvent::Kind::Progress) m_Reporter.Progress(event);
        if (event.kind == EngineEvent::Kind::Ended && m_OnEnded) m_OnEnded(event);
    }

  private:
    Reporter& m_Reporter;
    std::function<void(const EngineEvent&)> m_OnEnded;
};

}  // namespace tarnwick::cli
