#include "update/FirmwareUpdate.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace tarnwick {

std::atomic<std::uint32_t> g_ChecksumTotal{0};

namespace {

const char* const ERROR_CAPTION = "Error";

struct BusyFlag {
    explicit BusyFlag(std::atomic<std::uint8_t>& flag) : m_Flag(flag) { m_Flag = 1; }
    ~BusyFlag() { m_Flag = 0; }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;
    std::atomic<std::uint8_t>& m_Flag;
};

}  // namespace

CFirmwareUpdate::CFirmwareUpdate(CDeviceLink& link, IDisplayOperations& display,
                                 std::span<const std::uint32_t, BLOCK_COUNT> checksums,
                                 std::chrono::milliseconds busyPause)
    : m_Link(link), m_Display(display), m_Checksums(checksums), m_BusyPause(busyPause) {}

void CFirmwareUpdate::OnBnClickedUpdate() {
    BusyFlag busy(m_Link.m_bBusy);
    std::this_thread::sleep_for(m_BusyPause);  // a probe under way ends meanwhile
    Outcome outcome;
    {
        auto guard = m_Link.Lock();
        m_Link.CloseDevice();
        if (!m_Link.FindDevice()) return;
        outcome = Flash(g_FirmwareImage);
    }
    Finish(outcome);
}

void CFirmwareUpdate::UpdateFirmware(std::span<const std::uint8_t, FIRMWARE_IMAGE_SIZE> image) {
    Outcome outcome;
    {
        auto guard = m_Link.Lock();
        outcome = Flash(image);
    }
    Finish(outcome);
}

CFirmwareUpdate::Outcome CFirmwareUpdate::Flash(
    std::span<const std::uint8_t, FIRMWARE_IMAGE_SIZE> image) {
    const auto error = [](const char* text) { return Outcome{text, ERROR_CAPTION}; };

    m_nBlock = 0;
    m_dwExpectedSum = 0;
    m_dwDeviceSum = 0;
    m_nQuarter = 0;
    m_Display.BeginWaitCursor();
    m_Display.SetProgressZero();

    // A reply that does not come leaves the version last read in place.
    if (!m_Link.ReadVersion().written) return error("Device version Read Error!");
    const std::uint32_t version = g_DeviceVersion;
    if (version >= FIRMWARE_FILE_VERSION && !m_Display.IsShiftDown()) {
        if (version > FIRMWARE_FILE_VERSION)
            return error("Device version is higher than File version\nCan't be Updated!");
        return error("Device version is equal to File version\nCan't be Updated!");
    }

    g_ChecksumTotal = 0;
    m_dwExpectedSum = 0;
    m_nBlock = 0;
    for (std::uint32_t i = 0; i < BLOCK_COUNT; ++i) {
        m_nBlock = static_cast<std::uint8_t>(i);
        if (i == SKIPPED_BLOCK) {
            g_ChecksumTotal += SKIPPED_BLOCK_SUM;
            m_Display.StepProgress();
            continue;
        }
        m_dwBlockAddress = BlockAddress(i);
        if (!m_Link.EraseBlock(m_dwBlockAddress, m_nBlock).written)
            return error("Device Rom Erase error!");

        const auto block = image.subspan(std::size_t{i} * BLOCK_SIZE, BLOCK_SIZE);
        for (std::uint32_t quarter = 0; quarter < 4; ++quarter) {
            m_nQuarter = quarter;
            m_Quarter = block.subspan(quarter * QUARTER_SIZE, QUARTER_SIZE);
            for (std::uint32_t piece = 0; piece < 4; ++piece) {
                m_dwDeviceSum = piece;
                const std::span<const std::uint8_t, REPORT_PAYLOAD> report(
                    m_Quarter.data() + piece * REPORT_PAYLOAD, REPORT_PAYLOAD);
                if (!m_Link.WriteData(report)) return error("Device Rom Update error!");
            }
        }

        if (!m_Link.ProgramBlock().written) return error("Device Rom Write error!");

        const Exchange checksum = m_Link.ReadChecksum(m_dwBlockAddress, 1);
        if (!checksum.written) return error("Device Checksum Read error!");
        m_dwExpectedSum = m_Checksums[i];
        // Without a reply the buffer still holds an earlier one: never take that as verified.
        if (!checksum.replied) return error("Device Checksum Read error!");
        m_dwDeviceSum = m_Link.ReplyChecksum();
        g_ChecksumTotal += m_dwDeviceSum;
        if (m_dwDeviceSum != m_dwExpectedSum) return error("Cehcksum error!");
        m_Display.StepProgress();
    }

    if (!m_Link.ReadVersion().written) return error("Firmware version error!");
    m_Display.SetDeviceVersionText(g_DeviceVersion);
    m_Display.StepProgress();

    char text[80];
    std::snprintf(text, sizeof text, "Update and Verify OK!\nCheckSum:0x%08X\nRelease V1.00",
                  static_cast<unsigned>(g_ChecksumTotal));
    return Outcome{text, "OK"};
}

void CFirmwareUpdate::Finish(const Outcome& outcome) {
    m_Display.EndWaitCursor();
    m_Display.ShowMessage(outcome.text, outcome.caption);
}

}  // namespace tarnwick
