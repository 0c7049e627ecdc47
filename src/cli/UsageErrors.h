// The command line's usage errors in the user's language: CLI11 words its own errors in English,
// and these are the ones the tool's options can give.
#pragma once

#include <string>

namespace tarnwick::cli {

// CLI11's error text translated (control/Language.h), with the option names and values it holds;
// a text of another shape as it is.
std::string TranslateUsageError(const std::string& english);

// The whole message of a usage error: the error, then how to see the help.
std::string UsageErrorMessage(const std::string& english);

}  // namespace tarnwick::cli
