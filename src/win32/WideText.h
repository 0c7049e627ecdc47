// Texts between the core's UTF-8 and Windows' UTF-16, and the %1, %2 of a text filled in.
#pragma once

#include <initializer_list>
#include <string>

namespace tarnwick {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// text with %1 replaced by the first of arguments, %2 by the second, and so on (at most 9).
std::string FormatText(const std::string& text, std::initializer_list<std::string> arguments);

}  // namespace tarnwick
