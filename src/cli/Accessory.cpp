/*
 * Identifies one accessory on its engine, trying again while the answer may still change, then
 * installs on it or ends its handling with the result that matches what was found.
 */
#include "cli/Accessory.h"

#include <algorithm>

namespace tarnwick::cli {

Identification IdentifyAccessory(AccessoryEngine& engine, Clock::time_point retryUntil,
                                 Clock::duration retryInterval, Interruption& interruption) {
    for (;;) {
        const Identification found = engine.Identify();
        if (found == Identification::Identified || found == Identification::NotAccessory)
            return found;
        const auto now = Clock::now();
        if (now >= retryUntil) return found;
        // At least one try is made, even with retryUntil already past. The last pause is cut to
        // the time left: with 50 ms left and an interval of 200 ms it sleeps 50 ms, then tries
        // once more.
        if (interruption.Sleep(std::min<Clock::duration>(retryInterval, retryUntil - now)))
            return found;
    }
}

void HandleAccessory(AccessoryEngine& engine, Clock::time_point retryUntil,
                     Clock::duration retryInterval, Interruption& interruption, bool force) {
    switch (IdentifyAccessory(engine, retryUntil, retryInterval, interruption)) {
        case Identification::Identified:
            engine.Install(force);
            break;
        case Identification::NotAccessory:
            engine.End(UpdateResult::NotAccessory);
            break;
        case Identification::NoAccess:
            engine.End(UpdateResult::NoAccess);
            break;
        case Identification::Gone:
            engine.End(UpdateResult::Gone);
            break;
    }
}

}  // namespace tarnwick::cli
