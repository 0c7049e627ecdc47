#include "control/Texts.h"

#include <cstdio>

#include "update/FirmwareRelease.h"

namespace tarnwick {

namespace {

const char* const PROGRAM_NAME = "Velmor Tarnwick Updater for Zandrel";

// The built-in release as the texts name it, such as "V1.02" for version 0x0102.
std::string ReleaseText() {
    return FormatVersion(FIRMWARE_FILE_VERSION);
}

}  // namespace

std::string WindowCaption() {
    return std::string(PROGRAM_NAME) + " " + ReleaseText();
}

std::string AboutText() {
    return WindowCaption() + "\nCopyright (C) 2026 Velmor. Released under the MIT licence.";
}

std::string RecordsProblemText(const std::string& file, const std::string& reason) {
    return "Cannot write the records file " + file + ": " + reason;
}

const char* const DEVICE_NAME_TEXT = "Velmor Tarnwick for Zandrel";
const char* const NOT_ZANDREL_TEXT = "No Zandrel Device !";
const char* const NO_ACCESS_TEXT =
    "No access to the accessory: see Troubleshooting in /usr/share/doc/tarnwick-updater/README.md";
const char* const DEVICE_PLACEHOLDER_TEXT = "Plug in the accessory";

}  // namespace tarnwick
