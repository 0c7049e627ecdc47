/*
 * Turns finished results into one string, either as JSON lines from EventJson or as CSV rows built
 * here from the same outcome table. Neither form checks an event's kind, so callers should pass
 * Ended events alone.
 */
#include "control/RecordsExport.h"

#include <cstdio>

#include "control/EventWriters.h"
#include "control/Outcomes.h"
#include "update/FirmwareRelease.h"

namespace tarnwick {
namespace {

// For example, the text 5" disk, old becomes "5"" disk, old".
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// An unknown version leaves the field empty, where the JSON line has null.
std::string VersionField(const std::optional<std::uint32_t>& version) {
    return version ? FormatVersion(*version) : "";
}

}  // namespace

std::string RecordsJsonLines(const std::vector<EngineEvent>& results) {
    std::string text;
    for (const EngineEvent& result : results) text += EventJson(result) + '\n';
    return text;
}

std::string RecordsCsv(const std::vector<EngineEvent>& results) {
    std::string text = "path,ok,code,message,time,from,to,seconds,blocks\r\n";
    for (const EngineEvent& result : results) {
        // No catalog is passed, so the message is in English whatever the user's language.
        const OutcomeEntry entry = DescribeOutcome(result.outcome);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", result.seconds);
        std::string blocks;
        for (const BlockDifference& d : result.outcome.differing) {
            if (!blocks.empty()) blocks += ' ';
            blocks += std::to_string(d.block);
        }
        // The order must match the header line above. ok is true for code 0 alone: an accessory
        // already current has code 2 and gets "false".
        text += CsvField(result.path) + ',' + (entry.exitCode == EXIT_DONE ? "true" : "false") +
                ',' + std::to_string(entry.exitCode) + ',' + CsvField(entry.message.text) + ',' +
                IsoTime(result.time) + ',' + VersionField(result.from) + ',' +
                VersionField(result.to) + ',' + seconds + ',' + blocks + "\r\n";
    }
    return text;
}

}  // namespace tarnwick
