/*
 * Formats a packed version in hexadecimal digits: 0x0105 becomes V1.05, 0x0112 becomes V1.12.
 */
#include <cstdio>

#include "update/FirmwareRelease.h"

namespace tarnwick {

std::string FormatVersion(std::uint32_t version) {
    char text[16];
    std::snprintf(text, sizeof text, "V%X.%02X", version >> 8, version & 0xFFu);
    return text;
}

}  // namespace tarnwick
