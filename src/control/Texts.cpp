#include "control/Texts.h"

#include "control/Language.h"
#include "update/FirmwareRelease.h"

namespace tarnwick {

std::string WindowCaption() {
    // TRANSLATORS: the main window's caption; %s is the built-in release, such as V1.00.
    return Format(Translate("Velmor Tarnwick Updater for Zandrel %s"),
                  FormatVersion(FIRMWARE_FILE_VERSION).c_str());
}

std::string AboutText() {
    return WindowCaption() + "\n" +
           Translate("Copyright (C) 2026 Velmor. Released under the MIT licence.");
}

// TRANSLATORS: the accessory's name, shown in the Device field once it has identified itself.
const char* const DEVICE_NAME_TEXT = Translatable("Velmor Tarnwick for Zandrel");
// TRANSLATORS: a device with the accessory's IDs that did not identify itself.
const char* const NOT_ZANDREL_TEXT = Translatable("No Zandrel Device !");
const char* const NO_ACCESS_TEXT = Translatable(
    "No access to the accessory: see Troubleshooting in /usr/share/doc/tarnwick-updater/README.md");
const char* const DEVICE_PLACEHOLDER_TEXT = Translatable("Plug in the accessory");

}  // namespace tarnwick
