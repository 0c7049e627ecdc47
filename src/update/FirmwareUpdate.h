// What the Update button runs: take the device, check the version, then erase, write and verify
// the image block by block, and report the outcome as a value.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>

#include "device/DeviceLink.h"
#include "update/FirmwareRelease.h"
#include "update/UpdateOutcome.h"

namespace tarnwick {

inline constexpr std::chrono::milliseconds BUSY_PAUSE{100};
inline constexpr std::size_t QUARTER_SIZE = BLOCK_SIZE / 4;

class FirmwareUpdate {
  public:
    // checksums is the table that the image's blocks are verified against; busyPause is how long
    // a click waits for a probe under way to end. Tests may give others.
    FirmwareUpdate(DeviceLink& link, UpdateObserver& observer,
                   std::span<const std::uint32_t, BLOCK_COUNT> checksums = g_BlockChecksums,
                   std::chrono::milliseconds busyPause = BUSY_PAUSE);

    // Installs the built-in release: reserves the device, lets a probe under way end (busyPause),
    // searches anew and flashes what it finds. Finding nothing ends with NoDevice after that pause.
    UpdateOutcome InstallRelease(UpdateFlags flags = {});
    // Installs image on the held device.
    UpdateOutcome UpdateFirmware(std::span<const std::uint8_t, FIRMWARE_IMAGE_SIZE> image,
                                 UpdateFlags flags = {});

    // Sum of the checksums of this update so far; wraps modulo 2^32.
    std::uint32_t m_ChecksumTotal = 0;

  private:
    // Runs the exchanges; the caller holds the device guard.
    UpdateOutcome Flash(std::span<const std::uint8_t, FIRMWARE_IMAGE_SIZE> image,
                        UpdateFlags flags);
    // Reports the outcome with the device guard released, so that a monitor waiting for it is not
    // held up by whatever the observer shows.
    UpdateOutcome Finish(const UpdateOutcome& outcome);

    DeviceLink& m_Link;
    UpdateObserver& m_Observer;
    const std::span<const std::uint32_t, BLOCK_COUNT> m_Checksums;
    const std::chrono::milliseconds m_BusyPause;
};

}  // namespace tarnwick
