/*
 * Fills a message's numbered places in one pass, so a %1 inside an inserted value is not expanded
 * again.
 */
#include "win32/WideText.h"

#include <vector>

namespace tarnwick {

std::string FormatText(const std::string& text, std::initializer_list<std::string> arguments) {
    const std::vector<std::string> values(arguments);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        const std::size_t number = static_cast<std::size_t>(next - '1');
        // With two values, %3 gives number 2, which is out of range, so it stays as written.
        if (text[i] == '%' && next >= '1' && next <= '9' && number < values.size()) {
            out += values[number];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace tarnwick
