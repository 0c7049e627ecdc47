// The one table of how handling an accessory can end (identification, an update, a verify): for
// each outcome the command line's exit code, its word in the watch's lines and on the bars, and
// its message, which every face uses. Outcomes are mapped to exit codes here (Outcomes.cpp), and
// nowhere else.
#pragma once

#include <string>

#include "control/Catalog.h"
#include "update/UpdateOutcome.h"

namespace tarnwick {

// The exit codes, which scripts rely on.
enum ExitCode : int {
    EXIT_DONE = 0,
    EXIT_UPDATE_FAILED = 1,
    EXIT_NOTHING_TO_DO = 2,  // the version gate refused; verify: another version than the release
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
    // The watch's line: updated, already current, failed, no access; verify's verified, differs,
    // other version.
    const char* word = "";
    // After a bar: done, not needed, failed; verify's differs, not compared.
    const char* barWord = "";
    // The message: for the update's own outcomes the dialog's message box (NoDevice shows none
    // there, and its text is the command line's); for the others the command line's text.
    Message message;
};

// The words and the message in English, as the records (--json) have them, or in the language of
// texts (a face passes UserCatalog(), control/Language.h).
OutcomeEntry DescribeOutcome(const UpdateOutcome& outcome,
                             const Catalog& texts = Catalog::English());

// The message box that ends an update in the dialog, in the user's language.
Message OutcomeMessage(const UpdateOutcome& outcome);

// The one code of several accessories (update --all, list): the worse of so far and next. A
// failure is worst, then no access, then nothing to do, then done; any other code (no accessory
// there, such as one gone or not the accessory) counts only when nothing else does.
int CombineExitCodes(int soFar, int next);

// The code at the end of watch: 0 when none failed, else EXIT_UPDATE_FAILED.
int WatchExitCode(int failed);

// The command line's own texts about an accessory, in English (Translatable).
extern const char* const NO_ACCESS_HINT;
extern const char* const GONE_TEXT;
extern const char* const GONE_BEFORE_UPDATE_TEXT;

}  // namespace tarnwick
