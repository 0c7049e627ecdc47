// The messages that end an update, written out once for every test that checks one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "ExpectedRelease.h"
#include "update/FirmwareRelease.h"
#include "update/UpdateOutcome.h"

namespace tarnwick::test {

inline const char* const SUCCESS_PREFIX = "Update and Verify OK!\nCheckSum:0x";

// What the message box says for each way an update ends; the total goes into the success text.
inline std::string ExpectedText(UpdateResult result, std::uint32_t total = 0) {
    switch (result) {
        case UpdateResult::Ok: {
            char text[80];
            std::snprintf(text, sizeof text, "Update and Verify OK!\nCheckSum:0x%08X\nRelease %s",
                          static_cast<unsigned>(total), EXPECTED_RELEASE_TEXT);
            return text;
        }
        case UpdateResult::NoDevice:
            return "";
        case UpdateResult::VersionReadFailed:
            return "Device version Read Error!";
        case UpdateResult::VersionHigher:
            return "Device version is higher than File version\nCan't be Updated!";
        case UpdateResult::VersionEqual:
            return "Device version is equal to File version\nCan't be Updated!";
        case UpdateResult::EraseFailed:
            return "Device Rom Erase error!";
        case UpdateResult::DataFailed:
            return "Device Rom Update error!";
        case UpdateResult::ProgramFailed:
            return "Device Rom Write error!";
        case UpdateResult::ChecksumReadFailed:
            return "Device Checksum Read error!";
        case UpdateResult::ChecksumMismatch:
            return "Cehcksum error!";
        case UpdateResult::FinalVersionFailed:
            return "Firmware version error!";
        // The command line's own texts for an accessory that was never updated.
        case UpdateResult::NotAccessory:
            return "No Zandrel Device !";
        case UpdateResult::NoAccess:
        case UpdateResult::Gone:
            return "";
    }
    return "";
}

inline std::string ExpectedCaption(UpdateResult result) {
    return result == UpdateResult::Ok ? "OK" : "Error";
}

// The total that a full update of the built-in release reports: the table's sums of every block
// but the skipped one, plus the skipped block's fixed amount.
inline std::uint32_t ReleaseTotal() {
    std::uint32_t total = SKIPPED_BLOCK_SUM;
    for (std::uint32_t i = 0; i < BLOCK_COUNT; ++i)
        if (i != SKIPPED_BLOCK) total += g_BlockChecksums[i];
    return total;
}

inline std::string SuccessText() {
    return ExpectedText(UpdateResult::Ok, ReleaseTotal());
}

}  // namespace tarnwick::test
