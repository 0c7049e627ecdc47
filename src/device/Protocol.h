// The accessory's command protocol: report layout, command codes and reply fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarnwick {

// USB identity of the accessory.
inline constexpr std::uint16_t DEVICE_VID = 0x0483;
inline constexpr std::uint16_t DEVICE_PID = 0xDF66;

// Every transfer is 65 bytes: the report ID 0x00, then the 64-byte report.
inline constexpr std::size_t REPORT_LENGTH = 65;
inline constexpr std::size_t REPORT_PAYLOAD = REPORT_LENGTH - 1;
using Report = std::array<std::uint8_t, REPORT_LENGTH>;

// A report as the accessory receives and sends it: the 64 bytes without the report-ID byte, which
// a USB link does not carry.
using WireReport = std::array<std::uint8_t, REPORT_PAYLOAD>;

// Longest wait for one reply; a reply that has not come by then counts as a failed read.
inline constexpr int REPLY_TIMEOUT_MS = 3000;

inline constexpr std::uint8_t CMD_READ_VERSION = 0xE1;
inline constexpr std::uint8_t CMD_PING = 0xE2;
inline constexpr std::uint8_t CMD_ERASE_BLOCK = 0xE3;
inline constexpr std::uint8_t CMD_PROGRAM_BLOCK = 0xE4;
inline constexpr std::uint8_t CMD_READ_CHECKSUM = 0xE5;

inline constexpr std::uint8_t HEADER_MAGIC_1 = 0xA5;
inline constexpr std::uint8_t HEADER_MAGIC_2 = 0x5A;

// Identity byte that the expected accessory reports after CMD_READ_VERSION.
inline constexpr std::uint8_t DEVICE_IDENTITY = 0x36;

// Byte positions count from the report-ID byte.
inline constexpr std::size_t POS_MAGIC_1 = 1;
inline constexpr std::size_t POS_COMMAND = 2;
inline constexpr std::size_t POS_MAGIC_2 = 3;
inline constexpr std::size_t POS_COMMAND_COMPLEMENT = 4;
inline constexpr std::size_t POS_ADDRESS = 5;      // 4 bytes, little-endian
inline constexpr std::size_t POS_BLOCK_FIELD = 9;  // block index or block count
inline constexpr std::size_t POS_VERSION_HIGH = 5;
inline constexpr std::size_t POS_VERSION_LOW = 6;
inline constexpr std::size_t POS_IDENTITY = 7;
inline constexpr std::size_t POS_CHECKSUM = 5;  // 4 bytes, little-endian

// Where byte position p lies in a report as the accessory sees it (without the report-ID byte).
constexpr std::size_t WireIndex(std::size_t position) {
    return position - 1;
}

// Flash layout of the accessory.
inline constexpr std::uint32_t FLASH_BASE = 0x08002000;
inline constexpr std::uint32_t BLOCK_SIZE = 1024;
inline constexpr std::uint32_t BLOCK_COUNT = 24;
inline constexpr std::uint32_t REPORTS_PER_BLOCK = BLOCK_SIZE / REPORT_PAYLOAD;

// Accessory address of block i: (i + 0x20008) << 10, i.e. FLASH_BASE + i * 1024.
constexpr std::uint32_t BlockAddress(std::uint32_t index) {
    return (index + 0x20008u) << 10;
}

// Writes the five header bytes of a command into a report.
constexpr void PutCommandHeader(Report& report, std::uint8_t code) {
    report[0] = 0x00;
    report[POS_MAGIC_1] = HEADER_MAGIC_1;
    report[POS_COMMAND] = code;
    report[POS_MAGIC_2] = HEADER_MAGIC_2;
    report[POS_COMMAND_COMPLEMENT] = static_cast<std::uint8_t>(code ^ 0xFF);
}

constexpr void PutLe32(std::span<std::uint8_t> bytes, std::size_t pos, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        bytes[pos + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr std::uint32_t GetLe32(std::span<const std::uint8_t> bytes, std::size_t pos) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes[pos + i]} << (8 * i);
    return value;
}

// What the accessory reads from a command. The address and the block field are what bytes 5 to 9
// hold: CMD_ERASE_BLOCK and CMD_READ_CHECKSUM set them, other commands leave there whatever the
// report before them left.
struct ReceivedCommand {
    std::uint8_t code = 0;
    std::uint32_t address = 0;
    std::uint8_t blockField = 0;

    bool operator==(const ReceivedCommand&) const = default;
};

// Reads a report as the accessory receives it (see WireReport): the command it carries, or
// nothing when it is no command (a data report, or a header whose bytes do not match).
constexpr std::optional<ReceivedCommand> ReadCommand(std::span<const std::uint8_t> wire) {
    if (wire.size() < REPORT_PAYLOAD) return std::nullopt;
    const std::uint8_t code = wire[WireIndex(POS_COMMAND)];
    if (wire[WireIndex(POS_MAGIC_1)] != HEADER_MAGIC_1 ||
        wire[WireIndex(POS_MAGIC_2)] != HEADER_MAGIC_2 ||
        wire[WireIndex(POS_COMMAND_COMPLEMENT)] != static_cast<std::uint8_t>(code ^ 0xFF))
        return std::nullopt;
    return ReceivedCommand{.code = code,
                           .address = GetLe32(wire, WireIndex(POS_ADDRESS)),
                           .blockField = wire[WireIndex(POS_BLOCK_FIELD)]};
}

// True when a report as the accessory receives it is the command code.
constexpr bool IsCommand(std::span<const std::uint8_t> wire, std::uint8_t code) {
    const auto command = ReadCommand(wire);
    return command && command->code == code;
}

}  // namespace tarnwick
