// The JSON lines that the command line prints, read back by its tests.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace tarnwick::test {

// A flat JSON object, as the tool prints one per line: strings, integers, numbers with a fraction,
// true, false, null.
using JsonValue = std::variant<std::nullptr_t, bool, long, std::string, double>;
using JsonObject = std::map<std::string, JsonValue>;

// Parses one line; nullopt when it is not exactly one such object.
inline std::optional<JsonObject> ParseJsonLine(const std::string& line) {
    std::size_t i = 0;
    const auto skip = [&] {
        while (i < line.size() && line[i] == ' ') ++i;
    };
    const auto string = [&]() -> std::optional<std::string> {
        if (i >= line.size() || line[i] != '"') return std::nullopt;
        std::string text;
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            if (static_cast<unsigned char>(line[i]) < 0x20) return std::nullopt;
            if (line[i] != '\\') {
                text += line[i];
                continue;
            }
            if (++i >= line.size()) return std::nullopt;
            const std::map<char, char> escapes{{'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'n', '\n'},
                                               {'r', '\r'}, {'t', '\t'},  {'b', '\b'}, {'f', '\f'}};
            if (!escapes.count(line[i])) return std::nullopt;
            text += escapes.at(line[i]);
        }
        if (i >= line.size()) return std::nullopt;
        ++i;
        return text;
    };
    JsonObject object;
    skip();
    if (i >= line.size() || line[i++] != '{') return std::nullopt;
    for (;;) {
        skip();
        const auto key = string();
        skip();
        if (!key || i >= line.size() || line[i++] != ':') return std::nullopt;
        skip();
        JsonValue value;
        if (line.compare(i, 4, "null") == 0) {
            i += 4;
        } else if (line.compare(i, 4, "true") == 0) {
            value = true, i += 4;
        } else if (line.compare(i, 5, "false") == 0) {
            value = false, i += 5;
        } else if (i < line.size() && line[i] == '"') {
            const auto text = string();
            if (!text) return std::nullopt;
            value = *text;
        } else {
            std::size_t used = 0;
            try {
                const std::string rest = line.substr(i);
                const std::size_t end = rest.find_first_not_of("-0123456789.eE+");
                if (rest.substr(0, end).find_first_of(".eE") != std::string::npos)
                    value = std::stod(rest, &used);
                else
                    value = std::stol(rest, &used);
            } catch (...) {
                return std::nullopt;
            }
            i += used;
        }
        object[*key] = value;
        skip();
        if (i < line.size() && line[i] == ',') {
            ++i;
            continue;
        }
        if (i < line.size() && line[i] == '}' && i + 1 == line.size()) return object;
        return std::nullopt;
    }
}

// Whether a result line carries its record besides its five fields: "time" in UTC as ISO 8601 with
// milliseconds ending in Z, "from" and "to" each a version text such as "V0.95" or null, and
// "seconds" a number not below 0. Empty when it does, else what is wrong.
inline std::string RecordProblem(const JsonObject& result) {
    if (result.size() != 9) return "not nine fields";
    const auto* time = std::get_if<std::string>(&result.at("time"));
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (time == nullptr || time->size() != shape.size()) return "time";
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !digit((*time)[i]) : (*time)[i] != shape[i]) return "time";
    for (const char* key : {"from", "to"}) {
        const JsonValue& value = result.at(key);
        if (std::holds_alternative<std::nullptr_t>(value)) continue;
        const auto* text = std::get_if<std::string>(&value);
        if (text == nullptr || text->size() != 5 || (*text)[0] != 'V' || (*text)[2] != '.')
            return key;
    }
    const JsonValue& seconds = result.at("seconds");
    const double value = std::holds_alternative<double>(seconds) ? std::get<double>(seconds)
                         : std::holds_alternative<long>(seconds)
                             ? static_cast<double>(std::get<long>(seconds))
                             : -1;
    if (value < 0) return "seconds";
    return "";
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

}  // namespace tarnwick::test
