/*
 * Tries to identify an accessory until the answer is final, the time is up or the wait is
 * interrupted, then runs the verb or ends the handling with what identification found.
 */
#include "control/AccessoryHandling.h"

#include <algorithm>

namespace tarnwick {

using Clock = std::chrono::steady_clock;

Identification IdentifyAccessory(AccessoryEngine& engine, Clock::time_point retryUntil,
                                 Clock::duration retryInterval, Interruption& interruption) {
    for (;;) {
        const Identification found = engine.Identify();
        if (found == Identification::Identified || found == Identification::NotAccessory)
            return found;
        // Checked after the try, so a deadline already past still gives one try.
        const auto now = Clock::now();
        if (now >= retryUntil) return found;
        // Cut to the time left: with 150 ms to go and a 500 ms interval it sleeps 150 ms, then
        // tries a last time.
        if (interruption.Sleep(std::min<Clock::duration>(retryInterval, retryUntil - now)))
            return found;
    }
}

void HandleAccessory(AccessoryEngine& engine, Clock::time_point retryUntil,
                     Clock::duration retryInterval, Interruption& interruption, Verb verb,
                     bool force) {
    const Identification found = IdentifyAccessory(engine, retryUntil, retryInterval, interruption);
    if (found != Identification::Identified) {
        engine.End(EndOfIdentification(found), verb);
        return;
    }
    if (verb == Verb::Verify)
        engine.Verify();
    else
        engine.Install(force);
}

}  // namespace tarnwick
