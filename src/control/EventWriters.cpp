#include "control/EventWriters.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "control/Outcomes.h"
#include "update/FirmwareRelease.h"

namespace tarnwick {
namespace {

std::string VersionJson(const std::optional<std::uint32_t>& version) {
    return version ? JsonString(FormatVersion(*version)) : "null";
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
                   ",\"seconds\":" + seconds + "}";
        }
        default:
            return {};
    }
}

std::string EventText(const EngineEvent& event) {
    switch (event.kind) {
        case EngineEvent::Kind::Progress:
            return event.path + '\t' + std::to_string(event.step) + '/' +
                   std::to_string(event.steps);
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

}  // namespace tarnwick
