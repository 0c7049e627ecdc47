// The messages that end an update, written out once for every test that checks one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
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
        // A verify's: the others name blocks or a version (below).
        case UpdateResult::Verified:
            return std::string("Verify OK!\nEvery block matches Release ") + EXPECTED_RELEASE_TEXT;
        case UpdateResult::BlocksDiffer:
        case UpdateResult::OtherVersion:
            return "";
    }
    return "";
}

// A verify's message when blocks differ: each block with what it reported and what the release
// has, given as {block, reported, expected}.
struct ExpectedDifference {
    std::uint32_t block, reported, expected;
};
inline std::string ExpectedDifferenceText(std::initializer_list<ExpectedDifference> blocks) {
    std::string text = "Verify error!";
    for (const ExpectedDifference& d : blocks) {
        char line[80];
        std::snprintf(line, sizeof line, "\nBlock %u: reported 0x%08X, expected 0x%08X",
                      static_cast<unsigned>(d.block), static_cast<unsigned>(d.reported),
                      static_cast<unsigned>(d.expected));
        text += line;
    }
    return text;
}

// A verify's message when the accessory has another version, such as "V0.95".
inline std::string ExpectedOtherVersionText(const std::string& version) {
    return "Device version is " + version + ", not Release " + EXPECTED_RELEASE_TEXT +
           "\nNothing to verify against";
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
