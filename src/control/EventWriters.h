// The two writers of an accessory's events: one line of text, one JSON object on one line. Every
// face that prints events (the command line's update, verify, list and watch, and the watch's
// summary) writes them through these. The text lines are in the user's language
// (control/Language.h); the JSON lines, records for other programs, are English in every one.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "update/AccessoryEngine.h"

namespace tarnwick {

// A JSON string literal of text (quotes included): '"', '\\' and control characters below 0x20
// escaped, well-formed UTF-8 kept as it is, and bytes that are not UTF-8 (a device path may hold
// them) replaced by U+FFFD, one for each broken sequence or stray byte: every line is valid JSON.
std::string JsonString(const std::string& text);
// UTC in ISO 8601 with milliseconds, ending in Z: 2026-12-16T14:05:09.042Z.
std::string IsoTime(std::chrono::system_clock::time_point time);

// Progress: {"event":"progress","path":...,"step":...,"steps":...}. Ended: {"event":"result",
// "path":...,"ok":...,"code":...,"message":...,"time":...,"from":...,"to":...,"seconds":...},
// the versions as texts such as "V0.95" or null; a verify's adds "blocks": the indexes of the
// blocks that differ ([] when all match, null when none was compared). Other kinds: an empty
// string.
std::string EventJson(const EngineEvent& event);
// Ended: the path, the outcome's word and its message on one line, separated by tabs. Other
// kinds: an empty string.
std::string EventText(const EngineEvent& event);

// What list found at one path: identification's event when the accessory identified itself
// (its version), else how its handling would end (NotAccessory or NoAccess).
// JSON: {"path":...,"version":...,"identified":...,"access":...}; text: the path, then the
// version, "no access" or the Device field's text, separated by a tab.
std::string ListJson(const std::string& path, std::optional<std::uint32_t> version,
                     UpdateResult found);
std::string ListText(const std::string& path, std::optional<std::uint32_t> version,
                     UpdateResult found);

// The watch's last line: how many of its accessories ended with each exit code, counted as the
// verb's summary names them (update: updated, already current, failed; verify: verified, other
// version, failed). JSON: {"event":"summary","updated":...,"current":...,"failed":...}, or for
// verify {"event":"summary","verified":...,"other":...,"failed":...}.
struct WatchCounts {
    int done = 0;     // EXIT_DONE
    int nothing = 0;  // EXIT_NOTHING_TO_DO
    int failed = 0;   // any other code
};
std::string SummaryJson(Verb verb, const WatchCounts& counts);
std::string SummaryText(Verb verb, const WatchCounts& counts);

}  // namespace tarnwick
