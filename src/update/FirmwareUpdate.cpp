#include "update/FirmwareUpdate.h"

#include <thread>

namespace tarnwick {

namespace {

struct BusyFlag {
    explicit BusyFlag(std::atomic<std::uint8_t>& flag) : m_Flag(flag) { m_Flag = 1; }
    ~BusyFlag() { m_Flag = 0; }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;
    std::atomic<std::uint8_t>& m_Flag;
};

}  // namespace

CFirmwareUpdate::CFirmwareUpdate(CDeviceLink& link, IUpdateObserver& observer,
                                 std::span<const std::uint32_t, BLOCK_COUNT> checksums,
                                 std::chrono::milliseconds busyPause)
    : m_Link(link), m_Observer(observer), m_Checksums(checksums), m_BusyPause(busyPause) {}

UpdateOutcome CFirmwareUpdate::OnBnClickedUpdate(UpdateFlags flags) {
    BusyFlag busy(m_Link.m_bBusy);
    std::this_thread::sleep_for(m_BusyPause);  // a probe under way ends meanwhile
    UpdateOutcome outcome;
    {
        auto guard = m_Link.Lock();
        m_Link.CloseDevice();
        if (m_Link.FindDevice()) outcome = Flash(g_FirmwareImage, flags);
    }
    return Finish(outcome);
}

UpdateOutcome CFirmwareUpdate::UpdateFirmware(
    std::span<const std::uint8_t, FIRMWARE_IMAGE_SIZE> image, UpdateFlags flags) {
    UpdateOutcome outcome;
    {
        auto guard = m_Link.Lock();
        outcome = Flash(image, flags);
    }
    return Finish(outcome);
}

UpdateOutcome CFirmwareUpdate::Flash(std::span<const std::uint8_t, FIRMWARE_IMAGE_SIZE> image,
                                     UpdateFlags flags) {
    const auto ended = [this](UpdateResult result) {
        return UpdateOutcome{result, m_dwChecksumTotal, m_nBlock};
    };

    m_nBlock = 0;
    m_dwExpectedSum = 0;
    m_dwDeviceSum = 0;
    m_nQuarter = 0;
    m_Observer.OnUpdateStarted();

    // A reply that does not come leaves the version last read in place.
    if (!m_Link.ReadVersion().written) return ended(UpdateResult::VersionReadFailed);
    const std::uint32_t version = m_Link.m_dwDeviceVersion;
    if (version > FIRMWARE_FILE_VERSION && !flags.allowOlder)
        return ended(UpdateResult::VersionHigher);
    if (version == FIRMWARE_FILE_VERSION && !flags.allowReinstall)
        return ended(UpdateResult::VersionEqual);

    m_dwChecksumTotal = 0;
    m_dwExpectedSum = 0;
    m_nBlock = 0;
    for (std::uint32_t i = 0; i < BLOCK_COUNT; ++i) {
        m_nBlock = static_cast<std::uint8_t>(i);
        if (i == SKIPPED_BLOCK) {
            m_dwChecksumTotal += SKIPPED_BLOCK_SUM;
            m_Observer.OnProgressStep();
            continue;
        }
        m_dwBlockAddress = BlockAddress(i);
        if (!m_Link.EraseBlock(m_dwBlockAddress, m_nBlock).written)
            return ended(UpdateResult::EraseFailed);

        const auto block = image.subspan(std::size_t{i} * BLOCK_SIZE, BLOCK_SIZE);
        for (std::uint32_t quarter = 0; quarter < 4; ++quarter) {
            m_nQuarter = quarter;
            m_Quarter = block.subspan(quarter * QUARTER_SIZE, QUARTER_SIZE);
            for (std::uint32_t piece = 0; piece < 4; ++piece) {
                m_dwDeviceSum = piece;
                const std::span<const std::uint8_t, REPORT_PAYLOAD> report(
                    m_Quarter.data() + piece * REPORT_PAYLOAD, REPORT_PAYLOAD);
                if (!m_Link.WriteData(report)) return ended(UpdateResult::DataFailed);
            }
        }

        if (!m_Link.ProgramBlock().written) return ended(UpdateResult::ProgramFailed);

        const Exchange checksum = m_Link.ReadChecksum(m_dwBlockAddress, 1);
        if (!checksum.written) return ended(UpdateResult::ChecksumReadFailed);
        m_dwExpectedSum = m_Checksums[i];
        // Without a reply the buffer still holds an earlier one: never take that as verified.
        if (!checksum.replied) return ended(UpdateResult::ChecksumReadFailed);
        m_dwDeviceSum = m_Link.ReplyChecksum();
        m_dwChecksumTotal += m_dwDeviceSum;
        if (m_dwDeviceSum != m_dwExpectedSum) return ended(UpdateResult::ChecksumMismatch);
        m_Observer.OnProgressStep();
    }

    if (!m_Link.ReadVersion().written) return ended(UpdateResult::FinalVersionFailed);
    m_Observer.OnDeviceVersion(m_Link.m_dwDeviceVersion);
    m_Observer.OnProgressStep();
    return ended(UpdateResult::Ok);
}

UpdateOutcome CFirmwareUpdate::Finish(const UpdateOutcome& outcome) {
    m_Observer.OnUpdateEnded(outcome);
    return outcome;
}

}  // namespace tarnwick
