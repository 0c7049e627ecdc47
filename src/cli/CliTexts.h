// The command line's own texts, in English for Translate (control/Language.h); the accessory's
// and its outcomes' are the dialog's (control/Texts.h, control/Outcomes.h).
#pragma once

#include "control/Catalog.h"

namespace tarnwick::cli {

inline const char* const NO_ACCESSORY_TEXT = Translatable("No accessory found");
inline const char* const INTERRUPTED_TEXT = Translatable("Interrupted");
// Ctrl+C while update or verify handles accessories, and while the watch does.
inline const char* const UPDATE_FINISHING_TEXT =
    Translatable("Interrupted: the update under way runs to its end");
inline const char* const VERIFY_FINISHING_TEXT =
    Translatable("Interrupted: the verify under way runs to its end");
inline const char* const WATCH_FINISHING_TEXT = Translatable(
    "Interrupted: the accessories being handled are finished first, then the watch ends");
inline const char* const WATCHING_TEXT = Translatable(
    "Watching for accessories: plug them in, one after another or several at once. "
    "Ctrl+C ends the watch.");

}  // namespace tarnwick::cli
