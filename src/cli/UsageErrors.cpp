#include "cli/UsageErrors.h"

#include <regex>

#include "control/Language.h"

namespace tarnwick::cli {
namespace {

// Each shape of CLI11's errors (CLI/Error.hpp, CLI/Validators.hpp) and its English text as a
// format, whose %s take the shape's groups in order.
struct UsageError {
    const char* shape;
    const char* format;
};

const UsageError USAGE_ERRORS[] = {
    {"A subcommand is required", Translatable("A subcommand is required")},
    {"The following argument was not expected: (.*)",
     Translatable("The following argument was not expected: %s")},
    {"The following arguments were not expected: (.*)",
     Translatable("The following arguments were not expected: %s")},
    // TRANSLATORS: "--device: 1 required TEXT missing": an option, how many values it needs and
    // their kind.
    {"(\\S+): (\\d+) required (\\S+) missing", Translatable("%s: %s required %s missing")},
    // TRANSLATORS: "--device excludes --all": two options that cannot be given together.
    {"(\\S+) excludes (\\S+)", Translatable("%s excludes %s")},
    {"(\\S+): Value (.*) not in range (\\S+) to (\\S+)",
     Translatable("%s: Value %s not in range %s to %s")},
    {"Could not convert: (\\S+) = (.*)", Translatable("Could not convert: %s = %s")},
};

}  // namespace

std::string TranslateUsageError(const std::string& english) {
    for (const UsageError& error : USAGE_ERRORS) {
        std::smatch match;
        if (!std::regex_match(english, match, std::regex(error.shape))) continue;
        std::string group[4];
        for (std::size_t i = 1; i < match.size() && i <= 4; ++i) group[i - 1] = match[i].str();
        // As many arguments as the shape has groups; the catalog keeps the format's %s.
        return Format(Translate(error.format), group[0].c_str(), group[1].c_str(), group[2].c_str(),
                      group[3].c_str());
    }
    return english;
}

std::string UsageErrorMessage(const std::string& english) {
    return TranslateUsageError(english) + "\n" +
           Translate("Run with --help for more information.") + "\n";
}

}  // namespace tarnwick::cli
