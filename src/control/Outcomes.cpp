#include "control/Outcomes.h"

#include <cstdio>

#include "control/Texts.h"
#include "update/FirmwareRelease.h"

namespace tarnwick {

namespace {

// The built-in release as the messages name it, such as "V1.02" for version 0x0102.
std::string ReleaseText() {
    return FormatVersion(FIRMWARE_FILE_VERSION);
}

std::string Hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// Verify's message when blocks differ: one line for each, with both checksums.
std::string DifferenceText(const UpdateOutcome& outcome) {
    std::string text = "Verify error!";
    for (const BlockDifference& d : outcome.differing) {
        text += "\nBlock " + std::to_string(d.block) + ": reported " + Hex32(d.reported) +
                ", expected " + Hex32(d.expected);
    }
    return text;
}

}  // namespace

OutcomeEntry DescribeOutcome(const UpdateOutcome& outcome) {
    const auto failed = [](std::string text) {
        return OutcomeEntry{EXIT_UPDATE_FAILED, "failed", "failed", {std::move(text), "Error"}};
    };
    const auto current = [](const char* text) {
        return OutcomeEntry{EXIT_NOTHING_TO_DO, "already current", "not needed", {text, "Error"}};
    };
    switch (outcome.result) {
        case UpdateResult::Ok: {
            char text[80];
            std::snprintf(text, sizeof text, "Update and Verify OK!\nCheckSum:0x%08X\nRelease %s",
                          static_cast<unsigned>(outcome.checksumTotal), ReleaseText().c_str());
            return {EXIT_DONE, "updated", "done", {text, "OK"}};
        }
        case UpdateResult::NoDevice:
            // The dialog shows nothing: its fields keep what they showed.
            return {EXIT_UPDATE_FAILED, "failed", "failed", {GONE_BEFORE_UPDATE_TEXT, ""}};
        case UpdateResult::VersionReadFailed:
            return failed("Device version Read Error!");
        case UpdateResult::VersionHigher:
            return current("Device version is higher than File version\nCan't be Updated!");
        case UpdateResult::VersionEqual:
            return current("Device version is equal to File version\nCan't be Updated!");
        case UpdateResult::EraseFailed:
            return failed("Device Rom Erase error!");
        case UpdateResult::DataFailed:
            return failed("Device Rom Update error!");
        case UpdateResult::ProgramFailed:
            return failed("Device Rom Write error!");
        case UpdateResult::ChecksumReadFailed:
            return failed("Device Checksum Read error!");
        case UpdateResult::ChecksumMismatch:
            // Spelled as users of the original program know it.
            return failed("Cehcksum error!");
        case UpdateResult::FinalVersionFailed:
            return failed("Firmware version error!");
        case UpdateResult::NotAccessory:
            return {EXIT_NO_ACCESSORY, "failed", "failed", {NOT_ZANDREL_TEXT, ""}};
        case UpdateResult::NoAccess:
            return {EXIT_NO_ACCESS, "no access", "failed", {NO_ACCESS_HINT, ""}};
        case UpdateResult::Gone:
            return {EXIT_NO_ACCESSORY, "failed", "failed", {GONE_TEXT, ""}};
        case UpdateResult::Verified:
            return {EXIT_DONE,
                    "verified",
                    "done",
                    {"Verify OK!\nEvery block matches Release " + ReleaseText(), "OK"}};
        case UpdateResult::BlocksDiffer:
            return {EXIT_UPDATE_FAILED, "differs", "differs", {DifferenceText(outcome), "Error"}};
        case UpdateResult::OtherVersion:
            return {EXIT_NOTHING_TO_DO,
                    "other version",
                    "not compared",
                    {"Device version is " + FormatVersion(outcome.deviceVersion) +
                         ", not Release " + ReleaseText() + "\nNothing to verify against",
                     "Error"}};
    }
    return failed("");
}

namespace {

int Severity(int code) {
    switch (code) {
        case EXIT_UPDATE_FAILED:
            return 4;
        case EXIT_NO_ACCESS:
            return 3;
        case EXIT_NOTHING_TO_DO:
            return 2;
        case EXIT_DONE:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

int CombineExitCodes(int soFar, int next) {
    return Severity(next) > Severity(soFar) ? next : soFar;
}

int WatchExitCode(int failed) {
    return failed > 0 ? EXIT_UPDATE_FAILED : EXIT_DONE;
}

const char* const NO_ACCESS_HINT =
    "the accessory is there but cannot be opened: its udev rule (70-tarnwick-updater.rules, "
    "installed by the tarnwick-updater package) is missing or was not applied. Install it, unplug "
    "the accessory and plug it in again; see Troubleshooting in "
    "/usr/share/doc/tarnwick-updater/README.md";
const char* const GONE_TEXT = "the accessory could not be opened (gone, or in use elsewhere)";
const char* const GONE_BEFORE_UPDATE_TEXT = "the accessory went away before its update began";

}  // namespace tarnwick
