#include "control/EventWriters.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "control/Outcomes.h"
#include "control/Texts.h"
#include "update/FirmwareRelease.h"

namespace tarnwick {
namespace {

std::string VersionJson(const std::optional<std::uint32_t>& version) {
    return version ? JsonString(FormatVersion(*version)) : "null";
}

// A verify's differing blocks: [5,9], [] when all compared match, null when none was compared.
std::string BlocksJson(const UpdateOutcome& outcome) {
    if (outcome.compared == 0) return "null";
    std::string json = "[";
    for (const BlockDifference& d : outcome.differing) {
        if (json.size() > 1) json += ',';
        json += std::to_string(d.block);
    }
    return json + "]";
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                json += "\\\"";
                break;
            case '\\':
                json += "\\\\";
                break;
            case '\n':
                json += "\\n";
                break;
            case '\r':
                json += "\\r";
                break;
            case '\t':
                json += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    json += escaped;
                } else {
                    json += c;
                }
        }
    }
    return json + "\"";
}

std::string IsoTime(std::chrono::system_clock::time_point time) {
    const auto sinceEpoch = time.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
#if defined(_WIN32)
    gmtime_s(&utc, &whole);
#else
    gmtime_r(&whole, &utc);
#endif
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

std::string EventJson(const EngineEvent& event) {
    switch (event.kind) {
        case EngineEvent::Kind::Progress:
            return "{\"event\":\"progress\",\"path\":" + JsonString(event.path) +
                   ",\"step\":" + std::to_string(event.step) +
                   ",\"steps\":" + std::to_string(event.steps) + "}";
        case EngineEvent::Kind::Ended: {
            const OutcomeEntry entry = DescribeOutcome(event.outcome);
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.3f", event.seconds);
            return "{\"event\":\"result\",\"path\":" + JsonString(event.path) +
                   ",\"ok\":" + (entry.exitCode == EXIT_DONE ? "true" : "false") +
                   ",\"code\":" + std::to_string(entry.exitCode) +
                   ",\"message\":" + JsonString(entry.message.text) +
                   ",\"time\":" + JsonString(IsoTime(event.time)) +
                   ",\"from\":" + VersionJson(event.from) + ",\"to\":" + VersionJson(event.to) +
                   ",\"seconds\":" + seconds +
                   (event.verb == Verb::Verify ? ",\"blocks\":" + BlocksJson(event.outcome) : "") +
                   "}";
        }
        default:
            return {};
    }
}

std::string EventText(const EngineEvent& event) {
    switch (event.kind) {
        case EngineEvent::Kind::Ended: {
            const OutcomeEntry entry = DescribeOutcome(event.outcome);
            // The message on one line: its line breaks become spaces.
            std::string message = entry.message.text;
            std::replace(message.begin(), message.end(), '\n', ' ');
            return event.path + '\t' + entry.word + '\t' + message;
        }
        default:
            return {};
    }
}

std::string ListJson(const std::string& path, std::optional<std::uint32_t> version,
                     UpdateResult found) {
    return "{\"path\":" + JsonString(path) + ",\"version\":" + VersionJson(version) +
           ",\"identified\":" + (version ? "true" : "false") +
           ",\"access\":" + (found == UpdateResult::NoAccess ? "false" : "true") + "}";
}

std::string ListText(const std::string& path, std::optional<std::uint32_t> version,
                     UpdateResult found) {
    if (version) return path + '\t' + FormatVersion(*version);
    return path + '\t' + (found == UpdateResult::NoAccess ? "no access" : NOT_ZANDREL_TEXT);
}

std::string SummaryJson(Verb verb, const WatchCounts& counts) {
    const bool verify = verb == Verb::Verify;
    return std::string("{\"event\":\"summary\",\"") + (verify ? "verified" : "updated") +
           "\":" + std::to_string(counts.done) + ",\"" + (verify ? "other" : "current") +
           "\":" + std::to_string(counts.nothing) + ",\"failed\":" + std::to_string(counts.failed) +
           "}";
}

std::string SummaryText(Verb verb, const WatchCounts& counts) {
    const bool verify = verb == Verb::Verify;
    return std::to_string(counts.done) + (verify ? " verified, " : " updated, ") +
           std::to_string(counts.nothing) + (verify ? " other version, " : " already current, ") +
           std::to_string(counts.failed) + " failed";
}

}  // namespace tarnwick
