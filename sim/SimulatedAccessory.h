// A model of the accessory's loader: it answers the command protocol as the real one does,
// whatever carries the reports to it (the in-process backend, or a virtual kernel device).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "device/Protocol.h"
#include "update/FirmwareRelease.h"

namespace tarnwick::sim {

class SimulatedAccessory {
  public:
    explicit SimulatedAccessory(std::uint16_t version = 0x0095,
                                std::uint8_t identity = DEVICE_IDENTITY);

    // Takes one output report as it travels on the wire (see WireReport); returns the input report
    // that answers it, if the command has one.
    std::optional<WireReport> Receive(std::span<const std::uint8_t> report);

    // The 32-bit sum of the bytes of count blocks from address (blocks past the end add nothing).
    std::uint32_t Checksum(std::uint32_t address, std::uint32_t count) const;
    std::span<const std::uint8_t> Block(std::uint32_t index) const;
    std::span<const std::uint8_t> Flash() const { return m_Flash; }
    // Puts image into the flash and reports newVersion, as a finished update leaves them.
    void Load(std::span<const std::uint8_t> image, std::uint16_t newVersion);

    std::uint16_t version;
    std::uint8_t identity;
    // Version the accessory reports once its last block has been programmed (the new firmware's:
    // by default the built-in release's).
    std::uint16_t versionAfterUpdate = static_cast<std::uint16_t>(FIRMWARE_FILE_VERSION);
    // Added to the true sum when one block's checksum is asked for, to make it report wrongly.
    std::array<std::uint32_t, BLOCK_COUNT> checksumOffsets{};

  private:
    std::vector<std::uint8_t> m_Flash;
    std::array<std::uint8_t, BLOCK_SIZE> m_Staging{};
    std::optional<std::uint32_t> m_ErasedBlock;
    std::uint32_t m_DataReceived = 0;  // data reports received since the last erase
    std::uint32_t m_DataExpected = 0;  // data reports still to come after the last erase
};

}  // namespace tarnwick::sim
