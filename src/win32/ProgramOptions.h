// The Windows program's command line: no option for the updater's dialog; --station (with
// --records FILE and --demo) for the station window; -h, --help or /? for a box that lists them.
#pragma once

#include <string>
#include <vector>

namespace tarnwick {

struct ProgramOptions {
    bool help = false;
    bool station = false;
    bool demo = false;       // the station over the demo's simulated hub
    std::wstring records{};  // the records file; empty: the day's file
};

// Reads the arguments that follow the program's name (--records FILE or --records=FILE). Returns
// an empty text when they are right, else what is wrong (UTF-8), to show with the usage.
std::string ReadProgramOptions(const std::vector<std::wstring>& arguments, ProgramOptions& options);

}  // namespace tarnwick
