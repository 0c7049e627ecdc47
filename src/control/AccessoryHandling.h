// One accessory as a station, update and verify handle it, on the engine that the scheduler gives
// its thread: identification (tried again for a while when it cannot be opened yet), then the verb
// (the update, or a verify).
#pragma once

#include <chrono>

#include "control/Interruption.h"
#include "update/AccessoryEngine.h"

namespace tarnwick {

// Identifies the accessory. One that cannot be opened yet is tried again every retryInterval
// until retryUntil (its access rights may still be being set up after a plug-in). The pauses
// between tries wait on interruption: Ctrl+C ends them at once, with what the last try found.
Identification IdentifyAccessory(AccessoryEngine& engine,
                                 std::chrono::steady_clock::time_point retryUntil,
                                 std::chrono::steady_clock::duration retryInterval,
                                 Interruption& interruption);

// Identifies the accessory as above, then runs verb (Install with force, or Verify) when it
// identified itself, or ends its handling with what identification found. The engine reports the
// end.
void HandleAccessory(AccessoryEngine& engine, std::chrono::steady_clock::time_point retryUntil,
                     std::chrono::steady_clock::duration retryInterval, Interruption& interruption,
                     Verb verb, bool force);

}  // namespace tarnwick
