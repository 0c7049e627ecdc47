// What the Update button runs: take the device, check the version, then erase, write and verify
// the image block by block, and report the outcome as a value.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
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
    // force lets the version gate pass an accessory at the release's version or above it (Shift
    // held at the click in the dialog).
    UpdateOutcome InstallRelease(bool force = false);
    // Installs the built-in release on the held device, with no pause and no search.
    UpdateOutcome InstallOnHeld(bool force = false);
    // Installs image on the held device.
    UpdateOutcome UpdateFirmware(std::span<const std::uint8_t, FIRMWARE_IMAGE_SIZE> image,
                                 bool force = false);

    // The version that the accessory reported before the last update began to write (the one the
    // gate judged), and the one it reported at the end of a successful update; none when it never
    // reported one.
    std::optional<std::uint32_t> VersionBefore() const { return m_VersionBefore; }
    std::optional<std::uint32_t> VersionAfter() const { return m_VersionAfter; }

    // Sum of the checksums of this update so far; wraps modulo 2^32.
    std::uint32_t m_ChecksumTotal = 0;

  private:
    // Runs the exchanges; the caller holds the link's reservation.
    UpdateOutcome Flash(std::span<const std::uint8_t, FIRMWARE_IMAGE_SIZE> image, bool force);
    // Reports the outcome with the link's reservation released, so that a monitor waiting for it is
    // not held up by whatever the observer shows.
    UpdateOutcome Finish(const UpdateOutcome& outcome);

    DeviceLink& m_Link;
    UpdateObserver& m_Observer;
    const std::span<const std::uint32_t, BLOCK_COUNT> m_Checksums;
    const std::chrono::milliseconds m_BusyPause;
    std::optional<std::uint32_t> m_VersionBefore;
    std::optional<std::uint32_t> m_VersionAfter;
};

}  // namespace tarnwick
