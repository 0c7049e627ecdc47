// The firmware release built into the program: its image, block checksums and version.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "device/Protocol.h"
#include "update/FirmwareVersion.h"

namespace tarnwick {

// FIRMWARE_FILE_VERSION, the release's version, comes from the build (update/FirmwareVersion.h).

// The one block that the update neither erases, writes nor verifies, and what it adds to the total.
inline constexpr std::uint32_t SKIPPED_BLOCK = 22;
inline constexpr std::uint32_t SKIPPED_BLOCK_SUM = 0x4694;
inline constexpr std::size_t FIRMWARE_IMAGE_SIZE = std::size_t{BLOCK_SIZE} * BLOCK_COUNT;

// Block i is bytes i * 1024 to i * 1024 + 1023 and goes to FLASH_BASE + i * 1024.
extern const std::array<std::uint8_t, FIRMWARE_IMAGE_SIZE> g_FirmwareImage;
// Entry i is the checksum the accessory must report for block i once it is written.
extern const std::array<std::uint32_t, BLOCK_COUNT> g_BlockChecksums;

// A version as shown to the user: "V%X.%02X" of its high and low byte (0x0102 is V1.02).
std::string FormatVersion(std::uint32_t version);

}  // namespace tarnwick
