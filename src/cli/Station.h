// tarnwick-updater-cli watch: the terminal's face of the station (control/StationController.h),
// which handles each accessory once per plug-in (identification, then the update through the
// version gate, or with --verify the verify, which never writes), several at once, and holds it
// until it is unplugged. The watch shows its bars and lines, and its summary at the end.
#pragma once

#include "cli/Cli.h"
#include "cli/Reporter.h"

namespace tarnwick::cli {

struct WatchOptions {
    Verb verb = Verb::Install;  // or Verify: a line's last station
    bool force = false;  // install over the same or a newer version too (Shift in the dialog)
    unsigned count = 0;  // end once this many accessories have been handled; 0: no limit
};

// Watches until Ctrl+C (or SIGTERM), or until count accessories have been handled; the
// accessories being handled are finished first, then the summary is written. Returns EXIT_DONE
// when none failed (another version is no failure), else EXIT_UPDATE_FAILED.
int RunWatch(const WatchOptions& options, CliEnvironment& env, Reporter& reporter);

}  // namespace tarnwick::cli
