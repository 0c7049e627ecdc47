/*
 * Turns the argument list into option flags in one pass and only then checks how they combine, so
 * --demo may stand before --station. The first fault ends the reading and is returned as
 * translated text.
 */
#include "win32/ProgramOptions.h"

#include "control/Language.h"
#include "win32/StationTexts.h"
#include "win32/WideText.h"

namespace tarnwick {

std::string ReadProgramOptions(const std::vector<std::wstring>& arguments,
                               ProgramOptions& options) {
    namespace texts = station_texts;
    options = {};
    bool recordsGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        if (argument == L"-h" || argument == L"--help" || argument == L"/?") {
            options.help = true;
        } else if (argument == L"--station") {
            options.station = true;
        } else if (argument == L"--demo") {
            options.demo = true;
        } else if (argument == L"--records") {
            if (i + 1 == arguments.size()) return Translate(texts::RECORDS_NEEDS_FILE);
            recordsGiven = true;
            // The increment consumes the next argument whatever it looks like: after --records,
            // even --demo is taken as the file's name.
            options.records = arguments[++i];
        } else if (argument.starts_with(L"--records=")) {
            recordsGiven = true;
            options.records = argument.substr(10);
        } else {
            return FormatText(Translate(texts::UNKNOWN_OPTION), {Utf8(argument)});
        }
    }
    // Help wins over a wrong combination, but not over an unknown option, which has already
    // returned above.
    if (options.help) return {};
    if (recordsGiven && options.records.empty()) return Translate(texts::RECORDS_NEEDS_FILE);
    if (!options.station) {
        if (recordsGiven) return FormatText(Translate(texts::NEEDS_STATION), {"records"});
        if (options.demo) return FormatText(Translate(texts::NEEDS_STATION), {"demo"});
    }
    return {};
}

}  // namespace tarnwick
