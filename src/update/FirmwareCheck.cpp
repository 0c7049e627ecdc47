#include "update/FirmwareCheck.h"

namespace tarnwick {

FirmwareCheck::FirmwareCheck(DeviceLink& link, UpdateObserver& observer,
                             std::span<const std::uint32_t, BLOCK_COUNT> checksums)
    : m_Link(link), m_Observer(observer), m_Checksums(checksums) {}

UpdateOutcome FirmwareCheck::CheckHeld() {
    const UpdateOutcome outcome = [this] {
        const auto reservation = m_Link.Reserve();
        return Compare();
    }();
    // Told with the reservation released, as an update's end is.
    m_Observer.OnUpdateEnded(outcome);
    return outcome;
}

UpdateOutcome FirmwareCheck::Compare() {
    m_Observer.OnUpdateStarted();
    UpdateOutcome outcome{.result = UpdateResult::Verified};

    // A version query that went out unanswered must not pass on the version identification read.
    const Exchange version = m_Link.ReadVersion();
    outcome.deviceVersion = m_Link.DeviceVersion();
    if (!version.written || !version.replied) {
        outcome.result = UpdateResult::VersionReadFailed;
        return outcome;
    }
    if (outcome.deviceVersion != FIRMWARE_FILE_VERSION) {
        outcome.result = UpdateResult::OtherVersion;
        return outcome;
    }

    for (std::uint32_t i = 0; i < BLOCK_COUNT; ++i) {
        if (i == SKIPPED_BLOCK) continue;  // never written, so never compared
        outcome.block = i;
        const Exchange checksum = m_Link.ReadChecksum(BlockAddress(i), 1);
        // Without a reply the buffer still holds an earlier one: never compare that.
        if (!checksum.written || !checksum.replied) {
            outcome.result = UpdateResult::ChecksumReadFailed;
            return outcome;
        }
        const std::uint32_t reported = checksum.checksum;
        outcome.checksumTotal += reported;
        ++outcome.compared;
        if (reported != m_Checksums[i]) {
            outcome.differing.push_back(
                {.block = i, .reported = reported, .expected = m_Checksums[i]});
            outcome.result = UpdateResult::BlocksDiffer;
        }
        m_Observer.OnProgressStep();
    }
    return outcome;
}

}  // namespace tarnwick
