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

// A flat JSON object, as the tool prints one per line: strings, integers, true, false, null.
using JsonValue = std::variant<std::nullptr_t, bool, long, std::string>;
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
                value = std::stol(line.substr(i), &used);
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

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

}  // namespace tarnwick::test
