// What the command line's tests share: their simulated accessories (with decoys, and whether one
// now holds the image), a backend over them with hooks on listings and opens, the tool's
// environment with the tests' short timings, what a run gave, and its lines read back (as JSON
// with nlohmann's library). CliTest runs the tool on the test's thread, WatchTest on its own.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "sim/SimulatedBackend.h"
#include "update/FirmwareRelease.h"

namespace tarnwick::test {

// What a run of the tool gave.
struct Ran {
    int code = -1;
    std::string out;
    std::string err;
};

// The simulated accessories of a test. Paths sort in the order they were added.
class Accessories {
  public:
    int Add(std::uint16_t version = 0x0095, sim::Faults faults = {}) {
        const int id = sim->Add(sim::SimulatedAccessory(version));
        sim->SetFaults(id, faults);
        return id;
    }
    // A device of another vendor, and one of another product of the accessory's vendor.
    std::vector<int> AddDecoys() {
        return {sim->Add(sim::SimulatedAccessory(0x0095), 0x1209, DEVICE_PID),
                sim->Add(sim::SimulatedAccessory(0x0095), DEVICE_VID, 0xDF67)};
    }
    static std::string PathOf(int id) {
        char path[16];
        std::snprintf(path, sizeof path, "sim:%04d", id);
        return path;
    }
    // Whether every written block of accessory id holds the built-in image.
    bool HoldsImage(int id) {
        bool same = true;
        sim->WithAccessory(id, [&](sim::SimulatedAccessory& a) {
            for (std::uint32_t i = 0; i < BLOCK_COUNT; ++i) {
                if (i == SKIPPED_BLOCK) continue;
                const auto block = a.Block(i);
                same = same && std::equal(block.begin(), block.end(),
                                          g_FirmwareImage.begin() + i * BLOCK_SIZE);
            }
        });
        return same;
    }

    std::unique_ptr<sim::SimulatedBackend> sim = std::make_unique<sim::SimulatedBackend>();
};

// The simulated backend with hooks: counts the listings of accessories (while no accessory is
// being handled, only the watch's searches list them), can run a step just before the next one,
// and calls afterOpen after each open with what the open gave.
class HookedBackend final : public HidBackend {
  public:
    explicit HookedBackend(sim::SimulatedBackend& inner) : m_Inner(inner) {}

    std::vector<std::string> ListInterfaces(std::uint16_t vendorId,
                                            std::uint16_t productId) override {
        std::function<void()> step;
        {
            std::lock_guard lock(m_Mutex);
            ++m_Listings;
            step = std::move(m_BeforeNext);
            m_BeforeNext = nullptr;
        }
        if (step) step();
        return m_Inner.ListInterfaces(vendorId, productId);
    }
    std::unique_ptr<HidDevice> Open(const std::string& path, OpenError& error) override {
        auto device = m_Inner.Open(path, error);
        if (afterOpen) afterOpen(path, error);
        return device;
    }

    int Listings() const {
        std::lock_guard lock(m_Mutex);
        return m_Listings;
    }
    void BeforeNextListing(std::function<void()> step) {
        std::lock_guard lock(m_Mutex);
        m_BeforeNext = std::move(step);
    }
    bool StepPending() const {
        std::lock_guard lock(m_Mutex);
        return m_BeforeNext != nullptr;
    }

    // Set before the tool starts.
    std::function<void(const std::string& path, OpenError error)> afterOpen;

  private:
    sim::SimulatedBackend& m_Inner;
    mutable std::mutex m_Mutex;
    int m_Listings = 0;
    std::function<void()> m_BeforeNext;
};

// The tool's environment over backend, with timings short enough for tests.
struct TestTimings {
    int replyTimeoutMs = 100;
    std::chrono::milliseconds probeInterval{5};
    std::chrono::milliseconds searchInterval{20};
    std::chrono::milliseconds accessGrace{100};
};

inline cli::CliEnvironment TestEnvironment(HidBackend& backend, std::ostream& out,
                                           std::ostream& err, bool terminal,
                                           Interruption& interruption, TestTimings timings) {
    cli::CliEnvironment env{.backend = backend, .out = out, .err = err, .terminal = terminal};
    env.timing.replyTimeoutMs = timings.replyTimeoutMs;
    env.timing.busyPause = std::chrono::milliseconds(0);
    env.probeInterval = timings.probeInterval;
    env.searchInterval = timings.searchInterval;
    env.accessGrace = timings.accessGrace;
    env.accessRetry = timings.probeInterval;
    env.interruption = &interruption;
    return env;
}

using Json = nlohmann::json;

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// One line of --json output as the JSON object it holds, read strictly (invalid UTF-8 included);
// null when it holds no such object.
inline Json ParseJsonLine(const std::string& line) {
    Json json = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    return json.is_object() ? json : Json();
}

// Whether an event of --json output has the fields of its kind, each of its type: empty when it
// has, else what is wrong. A progress event: "path", "step" and "steps". A summary: how many were
// "updated", "current" and "failed". A result: "path", "ok", "code" and "message", and its record:
// "time" in UTC as ISO 8601 with milliseconds ending in Z, "from" and "to" each a version text such
// as "V0.95" or null, and "seconds" a number with a fraction, not below 0.
inline std::string EventProblem(const Json& line) {
    const auto is = [&](const char* key, bool (Json::*kind)() const noexcept) {
        return line.contains(key) && (line.at(key).*kind)();
    };
    const auto version = [&](const char* key) {
        if (is(key, &Json::is_null)) return true;
        if (!is(key, &Json::is_string)) return false;
        const std::string text = line.at(key).get<std::string>();
        return text.size() == 5 && text[0] == 'V' && text[2] == '.';
    };
    if (!line.is_object()) return "not a JSON object";
    if (!is("event", &Json::is_string)) return "no event";
    const std::string event = line.at("event").get<std::string>();
    if (event == "progress") {
        if (line.size() != 4) return "not four fields";
        if (!is("path", &Json::is_string)) return "path";
        for (const char* key : {"step", "steps"})
            if (!is(key, &Json::is_number_integer)) return key;
        return "";
    }
    if (event == "summary") {
        if (line.size() != 4) return "not four fields";
        for (const char* key : {"updated", "current", "failed"})
            if (!is(key, &Json::is_number_integer)) return key;
        return "";
    }
    if (event != "result") return "no such event";
    if (line.size() != 9) return "not nine fields";
    if (!is("path", &Json::is_string) || !is("ok", &Json::is_boolean) ||
        !is("code", &Json::is_number_integer) || !is("message", &Json::is_string))
        return "not a result";
    const std::string time = is("time", &Json::is_string) ? line.at("time").get<std::string>() : "";
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (time.size() != shape.size()) return "time";
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !digit(time[i]) : time[i] != shape[i]) return "time";
    for (const char* key : {"from", "to"})
        if (!version(key)) return key;
    if (!is("seconds", &Json::is_number_float) || line.at("seconds").get<double>() < 0)
        return "seconds";
    return "";
}

}  // namespace tarnwick::test

namespace nlohmann {
// How a test's failure shows a JSON value: as its JSON text.
inline void PrintTo(const json& value, std::ostream* out) {
    *out << value.dump();
}
}  // namespace nlohmann
