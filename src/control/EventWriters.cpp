/*
 * Turns engine events, listings and the watch's counts into strings, as JSON for programs or as
 * plain text for people. Nothing is written here: each function returns its line without a final
 * line break, and an event kind that has no line gives an empty string. The JSON side passes texts
 * through JsonString(), which keeps the output valid UTF-8 whatever bytes come in; the text side
 * uses the user's language.
 */
#include "control/EventWriters.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "control/Language.h"
#include "control/Outcomes.h"
#include "control/Texts.h"
#include "update/FirmwareRelease.h"

namespace tarnwick {
namespace {

// U+FFFD, in UTF-8: what the JSON lines carry in place of bytes that are not UTF-8 (a device path
// is the system's bytes and need not be).
constexpr const char* REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// The bytes from at, a byte of 0x80 or more, that are one well-formed UTF-8 sequence (valid), or
// else that one U+FFFD stands for: the lead byte with the continuation bytes it accepts before the
// sequence breaks off, or that one byte when it leads none (Unicode's "maximal subpart").
struct Utf8Run {
    // At least 1, so a caller that steps by it always moves on.
    std::size_t size;
    bool valid;
};

// The caller makes sure that at is inside the text. E2 82 AC gives {3, true}; E2 82 41 gives {2,
// false}, and the 41 is then read by itself as the letter A.
Utf8Run Utf8RunAt(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The sequence's length and the range of its second byte, which rules out overlong forms,
    // surrogates and code points above U+10FFFF.
    std::size_t size = 0;
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 are left out: they could only lead overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        // E0 with a second byte below A0 would be an overlong form of a code point under U+0800;
        // ED with one above 9F would be a surrogate, U+D800 to U+DFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        // F0 with a second byte below 90 would encode a code point under U+10000, which fits in
        // three bytes; F4 with one above 8F would go past U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A continuation byte without a lead, or a byte that UTF-8 never uses.
        return {1, false};
    }
    std::size_t taken = 1;
    // The narrowed range holds for the second byte only; the loop's step resets it to 80..BF for
    // the third and fourth.
    for (; taken < size && at + taken < text.size(); ++taken, low = 0x80, high = 0xBF) {
        const auto next = static_cast<unsigned char>(text[at + taken]);
        if (next < low || next > high) break;
    }
    // A sequence cut off by the end of the text stops short of size too, and so counts as invalid.
    return {taken, taken == size};
}

// The quotes come from JsonString(), so a missing version is the bare null and not the string
// "null".
std::string VersionJson(const std::optional<std::uint32_t>& version) {
    return version ? JsonString(FormatVersion(*version)) : "null";
}

// A verify's differing blocks: [5,9], [] when all compared match, null when none was compared.
std::string BlocksJson(const UpdateOutcome& outcome) {
    if (outcome.compared == 0) return "null";
    std::string json = "[";
    for (const BlockDifference& d : outcome.differing) {
        // Longer than the opening bracket means that a number is already there, so the first one
        // gets no comma.
        if (json.size() > 1) json += ',';
        json += std::to_string(d.block);
    }
    return json + "]";
}

}  // namespace

// Returns the text as a JSON string, quotes included. Well-formed UTF-8 passes through unescaped,
// and each broken run becomes one U+FFFD: the bytes 61 FF 0A give an a, the replacement character
// and an escaped line break.
std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        // Unsigned, because where char is signed a byte of 0x80 or more would be negative and fail
        // the test below.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const Utf8Run run = Utf8RunAt(text, i);
            if (run.valid)
                json.append(text, i, run.size);
            else
                json += REPLACEMENT_CHARACTER;
            i += run.size;
            continue;
        }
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
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned{c});
                    json += escaped;
                } else {
                    json += static_cast<char>(c);
                }
        }
        ++i;
    }
    return json + "\"";
}

std::string IsoTime(std::chrono::system_clock::time_point time) {
    const auto sinceEpoch = time.time_since_epoch();
    // Rounded down, not towards zero, so the milliseconds are 0 to 999 before 1970 too: -0.25 s
    // becomes -1 s and 750 ms, written as 23:59:59.750.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
#if defined(_WIN32)
    gmtime_s(&utc, &whole);
#else
    // Fills the local tm; plain gmtime returns a static one that threads would share.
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
            // Described without the user's catalog, unlike in EventText(). The ok and code fields
            // both come from this entry's exit code, so they cannot disagree.
            const OutcomeEntry entry = DescribeOutcome(event.outcome);
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.3f", event.seconds);
            // The blocks key is there only for a verify; a result of an install leaves it out
            // altogether.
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

// Only an end has a text line: path, word and message, separated by tabs. Progress gives an empty
// string here, though it has a JSON line.
std::string EventText(const EngineEvent& event) {
    switch (event.kind) {
        case EngineEvent::Kind::Ended: {
            const OutcomeEntry entry = DescribeOutcome(event.outcome, UserCatalog());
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
    // Two separate questions: identified follows the version alone, and access is false only for
    // NoAccess. An accessory that could be opened but gave no version has identified false and
    // access true.
    return "{\"path\":" + JsonString(path) + ",\"version\":" + VersionJson(version) +
           ",\"identified\":" + (version ? "true" : "false") +
           ",\"access\":" + (found == UpdateResult::NoAccess ? "false" : "true") + "}";
}

std::string ListText(const std::string& path, std::optional<std::uint32_t> version,
                     UpdateResult found) {
    // A version settles it; found only chooses the wording when there is none.
    if (version) return path + '\t' + FormatVersion(*version);
    return path + '\t' +
           Translate(found == UpdateResult::NoAccess ? "no access" : NOT_ZANDREL_TEXT);
}

// The verb chooses the key names, not the counts. An install with 3 done, 1 with nothing to do and
// none failed gives "updated":3,"current":1,"failed":0; a verify names the first two verified and
// other.
std::string SummaryJson(Verb verb, const WatchCounts& counts) {
    const bool verify = verb == Verb::Verify;
    return std::string("{\"event\":\"summary\",\"") + (verify ? "verified" : "updated") +
           "\":" + std::to_string(counts.done) + ",\"" + (verify ? "other" : "current") +
           "\":" + std::to_string(counts.nothing) + ",\"failed\":" + std::to_string(counts.failed) +
           "}";
}

// Each verb has a whole format of its own, so that its line is translated as one text. The
// arguments follow the order of the three %d, which a translation has to keep.
std::string SummaryText(Verb verb, const WatchCounts& counts) {
    // TRANSLATORS: the watch's last line: how many accessories ended each way.
    return verb == Verb::Verify ? Format(Translate("%d verified, %d other version, %d failed"),
                                         counts.done, counts.nothing, counts.failed)
                                : Format(Translate("%d updated, %d already current, %d failed"),
                                         counts.done, counts.nothing, counts.failed);
}

}  // namespace tarnwick
