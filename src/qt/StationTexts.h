// The Qt station window's own texts, in English, marked for the catalog (those both station windows
// show: control/StationTexts.h; the words of the results and the messages: control/Outcomes.cpp).
#pragma once

#include "control/Catalog.h"
#include "control/StationTexts.h"

namespace tarnwick::station_texts {

// The table's name.
inline const char* const TABLE = Translatable("Accessories");
// The Accessory cell: the path, then the USB port where the system tells it.
inline const char* const USB_PORT = Translatable("%1 (USB port %2)");
// The status line's records file.
inline const char* const RECORDS_FILE = Translatable("Records: %1");

}  // namespace tarnwick::station_texts
