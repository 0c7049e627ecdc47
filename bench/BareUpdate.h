// What the benchmarks share: an observer that keeps only the outcome, and the transfers of a full
// update and of a verify made straight through a device, without the procedure, to set the
// procedure's cost against.
#pragma once

#include <algorithm>
#include <array>

#include "device/HidBackend.h"
#include "update/FirmwareRelease.h"
#include "update/UpdateOutcome.h"

namespace tarnwick::bench {

class NullObserver : public UpdateObserver {
  public:
    void OnUpdateStarted() override {}
    void OnProgressStep() override {}
    void OnDeviceVersion(std::uint32_t) override {}
    void OnUpdateEnded(const UpdateOutcome& ended) override { outcome = ended; }

    UpdateOutcome outcome;
};

// Forced: the accessory reports the release's version after the first update.
inline constexpr bool FORCED = true;

// One command in out, straight through the device, and its reply into in. Returns whether the
// reply came.
inline bool BareCommand(HidDevice& device, Report& out,
                        std::array<std::uint8_t, REPORT_PAYLOAD>& in, std::uint8_t code,
                        std::uint32_t address, std::uint8_t field) {
    PutCommandHeader(out, code);
    PutLe32(out, POS_ADDRESS, address);
    out[POS_BLOCK_FIELD] = field;
    device.Write(out);
    return device.Read(in, REPLY_TIMEOUT_MS) > 0;
}

// The 439 writes and 71 reads of a full update. Returns whether every reply came.
inline bool BareUpdateTransfers(HidDevice& device) {
    Report out{};
    std::array<std::uint8_t, REPORT_PAYLOAD> in{};
    bool replied = true;
    const auto command = [&](std::uint8_t code, std::uint32_t address, std::uint8_t field) {
        replied = BareCommand(device, out, in, code, address, field) && replied;
    };
    command(CMD_READ_VERSION, 0, 0);
    for (std::uint32_t block = 0; block < BLOCK_COUNT; ++block) {
        if (block == SKIPPED_BLOCK) continue;
        command(CMD_ERASE_BLOCK, BlockAddress(block), static_cast<std::uint8_t>(block));
        for (std::uint32_t piece = 0; piece < REPORTS_PER_BLOCK; ++piece) {
            std::copy_n(g_FirmwareImage.begin() + block * BLOCK_SIZE + piece * REPORT_PAYLOAD,
                        REPORT_PAYLOAD, out.begin() + 1);
            device.Write(out);
        }
        command(CMD_PROGRAM_BLOCK, BlockAddress(block), 0);
        command(CMD_READ_CHECKSUM, BlockAddress(block), 1);
    }
    command(CMD_READ_VERSION, 0, 0);
    return replied;
}

// The 24 exchanges of a verify: the version query, then one checksum query per written block.
// Returns whether every reply came.
inline bool BareVerifyTransfers(HidDevice& device) {
    Report out{};
    std::array<std::uint8_t, REPORT_PAYLOAD> in{};
    bool replied = BareCommand(device, out, in, CMD_READ_VERSION, 0, 0);
    for (std::uint32_t block = 0; block < BLOCK_COUNT; ++block)
        if (block != SKIPPED_BLOCK)
            replied =
                BareCommand(device, out, in, CMD_READ_CHECKSUM, BlockAddress(block), 1) && replied;
    return replied;
}

}  // namespace tarnwick::bench
