// The two writers of an accessory's events: one line of text, one JSON object on one line. Every
// face that prints events (the command line's update, list and watch) writes them through these.
#pragma once

#include <chrono>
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
// the versions as texts such as "V0.95" or null. Other kinds: an empty string.
std::string EventJson(const EngineEvent& event);
// Ended: the path, the outcome's word and its message on one line, separated by tabs. Progress:
// the path and step/steps. Other kinds: an empty string.
std::string EventText(const EngineEvent& event);

}  // namespace tarnwick
