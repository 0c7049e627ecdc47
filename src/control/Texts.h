// Every text that the updater shows or prints about the accessory and its update. The functions
// give the user's language (control/Language.h); the constants are English, for whoever shows one
// to translate with Translate.
#pragma once

#include <string>

#include "control/Outcomes.h"

namespace tarnwick {

// The main window's caption, which names the built-in release.
std::string WindowCaption();
// The About box's text: the program with the built-in release, then the maker's notice.
std::string AboutText();

// The Device field.
extern const char* const DEVICE_NAME_TEXT;  // the accessory identified itself
extern const char* const NOT_ZANDREL_TEXT;  // a device with its IDs did not
extern const char* const NO_ACCESS_TEXT;    // it may not be opened
// The hint that an empty Device field shows.
extern const char* const DEVICE_PLACEHOLDER_TEXT;

}  // namespace tarnwick
