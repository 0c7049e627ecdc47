/*
 * Maps the way an accessory's handling ended to an exit code, two short words and a message, and
 * folds the codes of several accessories into one. DescribeOutcome is one switch over the result
 * that takes its texts from the catalog it is given, so the same outcome can be told in English
 * for records or in the user's language on screen. The codes are not numbered by gravity, so
 * combining them goes through a separate ranking.
 */
#include "control/Outcomes.h"

#include <cstdio>

#include "control/Language.h"
#include "control/Texts.h"
#include "update/FirmwareRelease.h"

namespace tarnwick {

namespace {

// The built-in release as the messages name it, such as "V1.02" for version 0x0102.
std::string ReleaseText() {
    return FormatVersion(FIRMWARE_FILE_VERSION);
}

// Verify's message when blocks differ: one line for each, with both checksums.
std::string DifferenceText(const UpdateOutcome& outcome, const Catalog& texts) {
    std::string text = texts.Translate("Verify error!");
    for (const BlockDifference& d : outcome.differing) {
        // The break comes before each block's line, so the message does not end with one.
        text += "\n";
        // TRANSLATORS: a block of the accessory's flash whose checksum is not the release's.
        text += Format(texts.Translate("Block %u: reported 0x%08X, expected 0x%08X"),
                       static_cast<unsigned>(d.block), static_cast<unsigned>(d.reported),
                       static_cast<unsigned>(d.expected));
    }
    return text;
}

}  // namespace

// The entry holds its words as plain pointers and its message as strings of its own, so keep texts
// alive while the words are in use.
OutcomeEntry DescribeOutcome(const UpdateOutcome& outcome, const Catalog& texts) {
    // TRANSLATORS: the captions of the message that ends an update in the dialog.
    const char* const okCaption = texts.TranslateIn("message caption", "OK");
    // The context lets a catalog translate these short captions apart from the same words used
    // elsewhere.
    const char* const errorCaption = texts.TranslateIn("message caption", "Error");
    // TRANSLATORS: the watch's words for how an accessory's handling ended, and the words after
    // its progress bar.
    const char* const failedWord = texts.Translate("failed");
    // For failures with code 1 that differ in their message alone. The text must arrive already
    // translated.
    const auto failed = [&](std::string text) {
        return OutcomeEntry{
            EXIT_UPDATE_FAILED, failedWord, failedWord, {std::move(text), errorCaption}};
    };
    // Unlike failed, this takes the English text and translates it itself, so its callers only
    // mark theirs with Translatable.
    const auto current = [&](const char* text) {
        return OutcomeEntry{EXIT_NOTHING_TO_DO,
                            texts.Translate("already current"),
                            texts.Translate("not needed"),
                            {texts.Translate(text), errorCaption}};
    };
    switch (outcome.result) {
        case UpdateResult::Ok:
            // The temporary string from ReleaseText lives until the whole expression ends, so its
            // c_str() is still valid while Format reads it.
            return {EXIT_DONE,
                    texts.Translate("updated"),
                    texts.Translate("done"),
                    {Format(texts.Translate("Update and Verify OK!\nCheckSum:0x%08X\nRelease %s"),
                            static_cast<unsigned>(outcome.checksumTotal), ReleaseText().c_str()),
                     okCaption}};
        // Counted as a failed update, code 1, whereas Gone below gives EXIT_NO_ACCESSORY.
        case UpdateResult::NoDevice:
            // The dialog shows nothing: its fields keep what they showed.
            return {EXIT_UPDATE_FAILED,
                    failedWord,
                    failedWord,
                    {texts.Translate(GONE_BEFORE_UPDATE_TEXT), ""}};
        case UpdateResult::VersionReadFailed:
            return failed(texts.Translate("Device version Read Error!"));
        // A higher and an equal version share the code and the words, "already current" included;
        // just the message tells them apart.
        case UpdateResult::VersionHigher:
            return current(
                Translatable("Device version is higher than File version\nCan't be Updated!"));
        case UpdateResult::VersionEqual:
            return current(
                Translatable("Device version is equal to File version\nCan't be Updated!"));
        case UpdateResult::EraseFailed:
            return failed(texts.Translate("Device Rom Erase error!"));
        case UpdateResult::DataFailed:
            return failed(texts.Translate("Device Rom Update error!"));
        case UpdateResult::ProgramFailed:
            return failed(texts.Translate("Device Rom Write error!"));
        case UpdateResult::ChecksumReadFailed:
            return failed(texts.Translate("Device Checksum Read error!"));
        case UpdateResult::ChecksumMismatch:
            // Spelled as users of the original program know it.
            return failed(texts.Translate("Cehcksum error!"));
        case UpdateResult::FinalVersionFailed:
            return failed(texts.Translate("Firmware version error!"));
        case UpdateResult::NotAccessory:
            return {
                EXIT_NO_ACCESSORY, failedWord, failedWord, {texts.Translate(NOT_ZANDREL_TEXT), ""}};
        // The one outcome whose watch word and bar word differ although it is a failure: the line
        // says "no access", the bar "failed".
        case UpdateResult::NoAccess:
            return {EXIT_NO_ACCESS,
                    texts.Translate("no access"),
                    failedWord,
                    {texts.Translate(NO_ACCESS_HINT), ""}};
        case UpdateResult::Gone:
            return {EXIT_NO_ACCESSORY, failedWord, failedWord, {texts.Translate(GONE_TEXT), ""}};
        case UpdateResult::Verified:
            return {EXIT_DONE,
                    texts.Translate("verified"),
                    texts.Translate("done"),
                    {Format(texts.Translate("Verify OK!\nEvery block matches Release %s"),
                            ReleaseText().c_str()),
                     okCaption}};
        // Shares code 1 with a failed update, so a script sees differing blocks as a failure.
        case UpdateResult::BlocksDiffer:
            return {EXIT_UPDATE_FAILED,
                    texts.Translate("differs"),
                    texts.Translate("differs"),
                    {DifferenceText(outcome, texts), errorCaption}};
        // Nothing was compared, so this is neither a success nor a failure: code 2, with the
        // device's own version in the message.
        case UpdateResult::OtherVersion:
            return {EXIT_NOTHING_TO_DO,
                    texts.Translate("other version"),
                    texts.Translate("not compared"),
                    {Format(texts.Translate(
                                "Device version is %s, not Release %s\nNothing to verify against"),
                            FormatVersion(outcome.deviceVersion).c_str(), ReleaseText().c_str()),
                     errorCaption}};
    }
    // Reached when the result matches no case above. It counts as a failure with an empty text, so
    // an unknown value cannot pass for success.
    return failed("");
}

// Uses the catalog chosen at the moment of the call; callers that leave the catalog out of
// DescribeOutcome get English instead.
Message OutcomeMessage(const UpdateOutcome& outcome) {
    return DescribeOutcome(outcome, UserCatalog()).message;
}

namespace {

// A rank, not a code: 77 is the larger number, yet it ranks 3, below the 4 of code 1. Codes not
// listed, such as 3, 64 and 130, rank 0.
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

// On equal rank soFar stays. Codes 2 and 77 give 77 (3 beats 2), and 1 and 77 give 1. Start a run
// from a code of rank 0, such as EXIT_NO_ACCESSORY: starting from EXIT_DONE would hide it, as 0
// and 3 give 0.
int CombineExitCodes(int soFar, int next) {
    return Severity(next) > Severity(soFar) ? next : soFar;
}

// Takes the number of failed accessories, not an exit code.
int WatchExitCode(int failed) {
    return failed > 0 ? EXIT_UPDATE_FAILED : EXIT_DONE;
}

// These three stay in English until DescribeOutcome looks them up. The extern declarations in the
// header make them visible to other files, since a const at namespace scope is otherwise local to
// its own.
const char* const NO_ACCESS_HINT = Translatable(
    "the accessory is there but cannot be opened: its udev rule (70-tarnwick-updater.rules, "
    "installed by the tarnwick-updater package) is missing or was not applied. Install it, unplug "
    "the accessory and plug it in again; see Troubleshooting in "
    "/usr/share/doc/tarnwick-updater/README.md");
const char* const GONE_TEXT =
    Translatable("the accessory could not be opened (gone, or in use elsewhere)");
const char* const GONE_BEFORE_UPDATE_TEXT =
    Translatable("the accessory went away before its update began");

}  // namespace tarnwick
