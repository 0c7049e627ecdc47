// What verify runs: read the accessory's version and, when it is the release's, the checksum of
// each block that the update writes, one query of one block each, and compare them with the
// release's table. It sends version and checksum queries only: never an erase, a program command
// or a data report, whatever the accessory answers.
#pragma once

#include <cstdint>
#include <span>

#include "device/DeviceLink.h"
#include "update/FirmwareRelease.h"
#include "update/UpdateOutcome.h"

namespace tarnwick {

class FirmwareCheck {
  public:
    // checksums is the table that the blocks are compared with; tests may give another.
    FirmwareCheck(DeviceLink& link, UpdateObserver& observer,
                  std::span<const std::uint32_t, BLOCK_COUNT> checksums = g_BlockChecksums);

    // Checks the held accessory; the observer hears Started, a step per block compared and the
    // end. Every block is compared, so that the outcome names each one that differs.
    UpdateOutcome CheckHeld();

  private:
    UpdateOutcome Compare();

    DeviceLink& m_Link;
    UpdateObserver& m_Observer;
    const std::span<const std::uint32_t, BLOCK_COUNT> m_Checksums;
};

}  // namespace tarnwick
