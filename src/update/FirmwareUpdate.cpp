/*
 * Writes the release to the accessory one block at a time and confirms each block by its checksum
 * before it touches the next. The public methods differ in how they come by the device, but all
 * run Flash under the link's reservation and pass its outcome to Finish once that is released.
 * Flash stops at the first failure, and its outcome names the block reached. The versions before
 * and after stay in members, which the observer may read when told of the end.
 */
#include "update/FirmwareUpdate.h"

#include <thread>

namespace tarnwick {

namespace {

// Marks the link busy while it lives.
struct BusyFlag {
    explicit BusyFlag(DeviceLink& link) : m_Link(link) { m_Link.SetBusy(true); }
    ~BusyFlag() { m_Link.SetBusy(false); }
    // A copy's destructor would clear the busy flag while the first object still needs it.
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;
    DeviceLink& m_Link;
};

}  // namespace

FirmwareUpdate::FirmwareUpdate(DeviceLink& link, UpdateObserver& observer,
                               std::span<const std::uint32_t, BLOCK_COUNT> checksums,
                               std::chrono::milliseconds busyPause)
    : m_Link(link), m_Observer(observer), m_Checksums(checksums), m_BusyPause(busyPause) {}

UpdateOutcome FirmwareUpdate::InstallRelease(bool force) {
    BusyFlag busy(m_Link);
    std::this_thread::sleep_for(m_BusyPause);  // a probe under way ends meanwhile
    // Stays the outcome when the search finds nothing; Flash has then not run, so the observer
    // hears an end without a start.
    UpdateOutcome outcome{.result = UpdateResult::NoDevice};
    {
        const auto reservation = m_Link.Reserve();
        m_Link.CloseDevice();
        if (m_Link.FindDevice()) outcome = Flash(g_FirmwareImage, force);
    }
    return Finish(outcome);
}

UpdateOutcome FirmwareUpdate::InstallOnHeld(bool force) {
    return UpdateFirmware(g_FirmwareImage, force);
}

UpdateOutcome FirmwareUpdate::UpdateFirmware(
    std::span<const std::uint8_t, FIRMWARE_IMAGE_SIZE> image, bool force) {
    UpdateOutcome outcome = [&] {
        const auto reservation = m_Link.Reserve();
        return Flash(image, force);
    }();
    return Finish(outcome);
}

UpdateOutcome FirmwareUpdate::Flash(std::span<const std::uint8_t, FIRMWARE_IMAGE_SIZE> image,
                                    bool force) {
    std::uint8_t blockIndex = 0;
    // Set before the query too, so that a query that cannot be sent still leaves the version last
    // read, not one from an earlier update.
    m_VersionBefore = m_Link.LastVersion();
    m_VersionAfter.reset();
    const auto ended = [this, &blockIndex](UpdateResult result) {
        return UpdateOutcome{
            .result = result, .checksumTotal = m_ChecksumTotal, .block = blockIndex};
    };

    m_Observer.OnUpdateStarted();

    // A reply that does not come leaves the version last read in place.
    if (!m_Link.ReadVersion().written) return ended(UpdateResult::VersionReadFailed);
    m_VersionBefore = m_Link.LastVersion();
    const std::uint32_t version = m_Link.DeviceVersion();
    // Versions compare as plain numbers: for a release 0x0102, 0x0103 is refused as higher, 0x0102
    // as equal, and 0x0101 goes on.
    if (version > FIRMWARE_FILE_VERSION && !force) return ended(UpdateResult::VersionHigher);
    if (version == FIRMWARE_FILE_VERSION && !force) return ended(UpdateResult::VersionEqual);

    m_ChecksumTotal = 0;
    for (std::uint32_t i = 0; i < BLOCK_COUNT; ++i) {
        blockIndex = static_cast<std::uint8_t>(i);
        if (i == SKIPPED_BLOCK) {
            m_ChecksumTotal += SKIPPED_BLOCK_SUM;
            m_Observer.OnProgressStep();
            continue;
        }
        const std::uint32_t address = BlockAddress(i);
        // Only the erase is given the address; the data reports and the program command follow
        // without one, so this order must hold. Just the sending is checked here, and the checksum
        // below shows whether the block took.
        if (!m_Link.EraseBlock(address, blockIndex).written)
            return ended(UpdateResult::EraseFailed);

        // The block goes out as four quarters of four data reports each.
        const auto block = image.subspan(std::size_t{i} * BLOCK_SIZE, BLOCK_SIZE);
        for (std::uint32_t quarter = 0; quarter < 4; ++quarter) {
            const auto piece = block.subspan(quarter * QUARTER_SIZE, QUARTER_SIZE);
            for (std::uint32_t report = 0; report < 4; ++report) {
                // Block 3, quarter 2, report 1 starts at image byte 3 * 1024 + 2 * 256 + 64 =
                // 3648. The sixteen reports cover the block without gap or overlap.
                if (!m_Link.WriteData(
                        piece.subspan(report * REPORT_PAYLOAD).first<REPORT_PAYLOAD>()))
                    return ended(UpdateResult::DataFailed);
            }
        }

        if (!m_Link.ProgramBlock().written) return ended(UpdateResult::ProgramFailed);

        const Exchange checksum = m_Link.ReadChecksum(address, 1);
        if (!checksum.written) return ended(UpdateResult::ChecksumReadFailed);
        // Without a reply the buffer still holds an earlier one: never take that as verified.
        if (!checksum.replied) return ended(UpdateResult::ChecksumReadFailed);
        const std::uint32_t deviceSum = m_Link.ReplyChecksum();
        // Added before the comparison, so the total of a mismatch includes the sum that did not
        // match.
        m_ChecksumTotal += deviceSum;
        if (deviceSum != m_Checksums[i]) return ended(UpdateResult::ChecksumMismatch);
        m_Observer.OnProgressStep();
    }

    const Exchange final = m_Link.ReadVersion();
    if (!final.written) return ended(UpdateResult::FinalVersionFailed);
    // Without a reply the update still ends as Ok, but VersionAfter stays empty and the observer
    // is given the version last read.
    if (final.replied) m_VersionAfter = m_Link.DeviceVersion();
    m_Observer.OnDeviceVersion(m_Link.DeviceVersion());
    m_Observer.OnProgressStep();
    return ended(UpdateResult::Ok);
}

UpdateOutcome FirmwareUpdate::Finish(const UpdateOutcome& outcome) {
    m_Observer.OnUpdateEnded(outcome);
    return outcome;
}

}  // namespace tarnwick
