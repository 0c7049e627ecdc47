// The one table of how handling an accessory can end: for each outcome the command line's exit
// code, its word in the watch's lines and on the bars, and its message, which every face uses.
// Outcomes and what identification found are mapped to exit codes here, and nowhere else.
#pragma once

#include <string>

#include "update/UpdateOutcome.h"

namespace tarnwick {

enum class Identification;  // update/AccessoryEngine.h

// The exit codes, which scripts rely on.
enum ExitCode : int {
    EXIT_DONE = 0,
    EXIT_UPDATE_FAILED = 1,
    EXIT_NOTHING_TO_DO = 2,  // the version gate refused
    EXIT_NO_ACCESSORY = 3,
    EXIT_USAGE = 64,
    EXIT_NO_ACCESS = 77,     // an accessory is there but cannot be opened
    EXIT_INTERRUPTED = 130,  // Ctrl+C while waiting for an accessory
};

struct Message {
    std::string text;
    std::string caption;
};

struct OutcomeEntry {
    int exitCode = EXIT_UPDATE_FAILED;
    const char* word = "";     // the watch's line: updated, already current, failed, no access
    const char* barWord = "";  // after a bar of update: done, not needed, failed
    // The message: for the update's own outcomes the dialog's message box (NoDevice shows none
    // there, and its text is the command line's); for the others the command line's text.
    Message message;
};

OutcomeEntry DescribeOutcome(const UpdateOutcome& outcome);

// The message box that ends an update in the dialog.
inline Message OutcomeMessage(const UpdateOutcome& outcome) {
    return DescribeOutcome(outcome).message;
}

// The code of what list found at one path: an accessory, identified or not, is 0; one that may
// not be opened, EXIT_NO_ACCESS; one gone since it was listed counts as none.
int IdentificationExitCode(Identification found);

// The one code of several accessories (update --all, list): the worse of so far and next. A
// failure is worst, then no access, then nothing to do, then done; any other code (no accessory
// there, such as one gone or not the accessory) counts only when nothing else does.
int CombineExitCodes(int soFar, int next);

// The code at the end of watch: 0 when none failed, else EXIT_UPDATE_FAILED.
int WatchExitCode(int failed);

// The command line's own texts about an accessory.
extern const char* const NO_ACCESS_HINT;
extern const char* const GONE_TEXT;
extern const char* const GONE_BEFORE_UPDATE_TEXT;

}  // namespace tarnwick
