// What the engine can do with an accessory, and how many progress steps each of them counts: the
// one count that every face (the dialogs' bar, the command line's bars and JSON) uses.
#pragma once

#include "update/FirmwareRelease.h"

namespace tarnwick {

enum class Verb {
    Identify,  // open it and ask what it is; nothing else
    Install,   // install the built-in release through the version gate
    Verify,    // compare each written block's checksum with the release's; never writes
};

// Install: one step per block (the skipped one too) and one for the final version query.
// Verify: one step per block that the update writes.
constexpr int ProgressSteps(Verb verb) {
    switch (verb) {
        case Verb::Install:
            return static_cast<int>(BLOCK_COUNT) + 1;
        case Verb::Verify:
            return static_cast<int>(BLOCK_COUNT) - 1;
        case Verb::Identify:
            break;
    }
    return 0;
}

}  // namespace tarnwick
