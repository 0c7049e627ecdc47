// What the updater's window shows, as a value: every frontend draws this and nothing else. Its
// texts are in the user's language (control/Language.h).
#pragma once

#include <optional>
#include <string>

#include "update/UpdateOutcome.h"
#include "update/Verbs.h"

namespace tarnwick {

enum class Phase {
    Searching,     // no accessory held: the monitor looks for one about once a second
    NoAccess,      // the accessory is there but may not be opened
    NotAccessory,  // a device with the accessory's IDs is held, but it did not identify
    Ready,         // the accessory is shown with its version
    Updating,      // an update is writing the accessory
};

struct UpdaterState {
    Phase phase = Phase::Searching;
    std::string deviceText;         // the Device field
    std::string deviceVersionText;  // the Device Version field
    std::string fileVersionText;    // the File Version field
    bool updateEnabled = false;     // the Update button
    int progress = 0;               // 0 to progressRange
    int progressRange = ProgressSteps(Verb::Install);
    bool busy = false;                         // a click on Update is being handled
    std::optional<UpdateOutcome> lastOutcome;  // how the last update that found a device ended
    bool operator==(const UpdaterState&) const = default;
};

}  // namespace tarnwick
