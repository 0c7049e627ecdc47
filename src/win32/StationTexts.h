// The Windows station window's own texts and the program's command line's, in English, marked for
// the catalog (those both station windows show: control/StationTexts.h; the words of the results
// and the messages: control/Outcomes.cpp). %1, %2 stand for what the window puts in.
#pragma once

#include "control/Catalog.h"
#include "control/StationTexts.h"

namespace tarnwick::station_texts {

// The list's name.
inline const char* const LIST = Translatable("Accessories");
// The Progress cell.
inline const char* const PERCENT = Translatable("%1 %");
// The label before the records file.
inline const char* const RECORDS = Translatable("Records");

// The command line (a box: the program has no console).
inline const char* const OPTIONS_CAPTION = Translatable("Tarnwick Updater");
inline const char* const USAGE = Translatable(
    "Usage: tarnwick-updater.exe [--station [--records FILE] [--demo]]\n\n"
    "With no option: the updater's dialog, for one accessory.\n\n"
    "--station\tthe station window: each accessory plugged in is updated once, several at a "
    "time, with counters and a record of each result\n"
    "--records FILE\twith --station: append the records to FILE instead of the day's file in "
    "%LOCALAPPDATA%\\Velmor\\Tarnwick Updater\n"
    "--demo\twith --station: over a simulated hub of accessories, for a look without the "
    "hardware");
inline const char* const UNKNOWN_OPTION = Translatable("Unknown option '%1'.");
inline const char* const NEEDS_STATION = Translatable("--%1 goes with --station.");
inline const char* const RECORDS_NEEDS_FILE = Translatable("--records needs a file.");
inline const char* const NO_RECORDS_FOLDER = Translatable(
    "No folder for the records (LOCALAPPDATA is not set): name a file with --records.");

}  // namespace tarnwick::station_texts
