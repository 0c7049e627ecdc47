// The texts that both station windows show, in one place, in English, marked for the catalog: each
// face shows them in the user's language and adds its own (qt/StationTexts.h,
// win32/StationTexts.h). %1, %2 stand for what the window puts in.
#pragma once

#include "control/Catalog.h"

namespace tarnwick::station_texts {

inline const char* const TITLE_SUFFIX = Translatable(" - Station");

// The columns of the accessories' table.
inline const char* const COLUMN_ACCESSORY = Translatable("Accessory");
inline const char* const COLUMN_RESULT = Translatable("Result");
inline const char* const COLUMN_FROM = Translatable("From");
inline const char* const COLUMN_TO = Translatable("To");
inline const char* const COLUMN_PROGRESS = Translatable("Progress");
inline const char* const COLUMN_MESSAGE = Translatable("Message");
// The Result cell while the accessory is handled.
inline const char* const UPDATING = Translatable("updating");
inline const char* const VERIFYING = Translatable("verifying");
// After the message of a result whose record is not on the disk yet.
inline const char* const NOT_RECORDED = Translatable("%1 (not recorded yet)");
// The counters: update's, verify's, and the two of the whole run.
inline const char* const COUNT_UPDATED = Translatable("Updated");
inline const char* const COUNT_CURRENT = Translatable("Already current");
inline const char* const COUNT_VERIFIED = Translatable("Verified");
inline const char* const COUNT_OTHER = Translatable("Other version");
inline const char* const COUNT_FAILED = Translatable("Failed");
inline const char* const PER_HOUR = Translatable("Accessories per hour");
inline const char* const SINCE_START = Translatable("Time since start");
// The mode, the force flag and its confirmation.
inline const char* const MODE = Translatable("Mode");
inline const char* const MODE_UPDATE = Translatable("Update");
inline const char* const MODE_VERIFY = Translatable("Verify only");
inline const char* const FORCE = Translatable("Reinstall or downgrade");
inline const char* const FORCE_CAPTION = Translatable("Reinstall or downgrade");
inline const char* const FORCE_QUESTION = Translatable(
    "Install release %1 on every accessory plugged in from now on, even on one that already has "
    "it or a newer version?");
// Export.
inline const char* const EXPORT = Translatable("Export…");
inline const char* const EXPORT_CAPTION = Translatable("Export the records");
inline const char* const EXPORT_CSV = Translatable("CSV (*.csv)");
inline const char* const EXPORT_JSON_LINES = Translatable("JSON Lines (*.jsonl)");
inline const char* const EXPORT_FAILED = Translatable("The records could not be saved to %1: %2");
// The status line.
inline const char* const WATCHING =
    Translatable("Watching for accessories: plug them in, one after another or several at once.");
inline const char* const VERIFYING_NOTE = Translatable("Accessories are verified, never written.");
inline const char* const RECORDS_STOPPED = Translatable(
    "%1. No accessory is taken up until the records can be written again; those under way "
    "finish.");
inline const char* const WAITING_TO_CLOSE = Translatable(
    "Closing: waiting for the accessories under way to finish (%1 left). The window closes by "
    "itself once they have.");
inline const char* const UNRECORDED_CAPTION = Translatable("Records not written");
inline const char* const UNRECORDED_TEXT = Translatable(
    "Results that could not be written to the records file: %1. Save this run's records "
    "elsewhere?");

}  // namespace tarnwick::station_texts
