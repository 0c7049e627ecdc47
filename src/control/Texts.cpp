#include "control/Texts.h"

#include <cstdio>

namespace tarnwick {

const char* const WINDOW_CAPTION = "Velmor Tarnwick Updater for Zandrel V1.00";
const char* const ABOUT_TEXT =
    "Velmor Tarnwick Updater for Zandrel V1.00\n"
    "Copyright (C) 2026 Velmor. Released under the MIT licence.";

const char* const DEVICE_NAME_TEXT = "Velmor Tarnwick for Zandrel";
const char* const NOT_ZANDREL_TEXT = "No Zandrel Device !";
const char* const NO_ACCESS_TEXT =
    "No access to the accessory: see Troubleshooting in /usr/share/doc/tarnwick-updater/README.md";
const char* const DEVICE_PLACEHOLDER_TEXT = "Plug in the accessory";

Message OutcomeMessage(const UpdateOutcome& outcome) {
    const auto error = [](const char* text) { return Message{text, "Error"}; };
    switch (outcome.result) {
        case UpdateResult::Ok: {
            char text[80];
            std::snprintf(text, sizeof text,
                          "Update and Verify OK!\nCheckSum:0x%08X\nRelease V1.00",
                          static_cast<unsigned>(outcome.checksumTotal));
            return Message{text, "OK"};
        }
        case UpdateResult::NoDevice:
            return Message{};
        case UpdateResult::VersionReadFailed:
            return error("Device version Read Error!");
        case UpdateResult::VersionHigher:
            return error("Device version is higher than File version\nCan't be Updated!");
        case UpdateResult::VersionEqual:
            return error("Device version is equal to File version\nCan't be Updated!");
        case UpdateResult::EraseFailed:
            return error("Device Rom Erase error!");
        case UpdateResult::DataFailed:
            return error("Device Rom Update error!");
        case UpdateResult::ProgramFailed:
            return error("Device Rom Write error!");
        case UpdateResult::ChecksumReadFailed:
            return error("Device Checksum Read error!");
        case UpdateResult::ChecksumMismatch:
            // Spelled as users of the original program know it.
            return error("Cehcksum error!");
        case UpdateResult::FinalVersionFailed:
            return error("Firmware version error!");
    }
    return Message{};
}

}  // namespace tarnwick
