// Texts between the core's UTF-8 and Windows' UTF-16, and the %1, %2 of a text filled in.
#pragma once

#include <initializer_list>
#include <string>

#include "win32/WindowText.h"

namespace tarnwick {

// The UTF-16 of a UTF-8 text (Utf8 is the way back: win32/WindowText.h).
inline std::wstring Wide(const std::string& utf8) {
    return Utf16(utf8);
}

// text with %1 replaced by the first of arguments, %2 by the second, and so on (at most 9).
std::string FormatText(const std::string& text, std::initializer_list<std::string> arguments);

}  // namespace tarnwick
