// The held accessory, its two report buffers, the search, and the exchanges of the protocol.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "device/HidBackend.h"
#include "device/Protocol.h"

namespace tarnwick {

// Outcome of one command: whether it went out, and whether its reply came back.
struct Exchange {
    bool written = false;
    bool replied = false;
    // CMD_READ_CHECKSUM: bytes 5 to 8 of the input report after it, as ReplyChecksum() would give.
    std::uint32_t checksum = 0;
};

class DeviceLink {
  public:
    explicit DeviceLink(HidBackend& backend, int replyTimeoutMs = REPLY_TIMEOUT_MS);
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Holds the link for one user while it lives: a whole update or a whole monitor pass, so that
    // neither overlaps the other. Each exchange below takes the link's exchange lock for itself;
    // a reservation only keeps other users out between the exchanges. Not taken twice by one
    // thread.
    using Reservation = std::unique_lock<std::mutex>;
    [[nodiscard]] Reservation Reserve() { return Reservation(m_UseMutex); }

    // Closes any held handle, then opens the first matching interface that opens.
    // Returns true with the handle held, or false with none held.
    bool FindDevice();
    // Closes any held handle, then opens the interface at path. Why it failed, if it did, is in
    // error.
    bool OpenPath(const std::string& path, OpenError& error);
    // True when the last search saw the accessory but was denied access to every interface of it.
    bool AccessDenied() const { return m_AccessDenied; }
    bool HoldsDevice();
    void CloseDevice();

    // Asks the held device for its version and identity (then for the checksum of the whole
    // flash, as the accessory expects); true for the expected accessory.
    bool IdentifyDevice();

    // Reads one reply into bytes 1 to 64 of the input report; a failed or timed-out read leaves it
    // alone.
    bool ReadReport();

    // CMD_READ_VERSION; a reply sets the device version, a missing one keeps the last version.
    Exchange ReadVersion();
    // CMD_PING; true when the write went out.
    bool Ping();
    // CMD_ERASE_BLOCK for block index, reply read and ignored.
    Exchange EraseBlock(std::uint32_t address, std::uint8_t index);
    // One data report: 64 bytes of the image in bytes 1 to 64 of the output report.
    bool WriteData(std::span<const std::uint8_t, REPORT_PAYLOAD> piece);
    // CMD_PROGRAM_BLOCK, reply read and ignored.
    Exchange ProgramBlock();
    // CMD_READ_CHECKSUM over count blocks from address; the sum is then ReplyChecksum(), and in the
    // exchange's checksum.
    Exchange ReadChecksum(std::uint32_t address, std::uint8_t count);

    // The input report as the last reply left it.
    Report InReport();
    std::uint8_t ReplyIdentity();
    std::uint32_t ReplyChecksum();

    // The version this link's accessory last reported; 0 until one has been read. Each link keeps
    // its own, so that links to several accessories at once never see each other's.
    std::uint32_t DeviceVersion() const { return m_DeviceVersion; }
    // The same, or none when no reply to a version query has come yet.
    std::optional<std::uint32_t> LastVersion() const {
        if (!m_VersionRead) return std::nullopt;
        return m_DeviceVersion.load();
    }

    // An update owns the device while this is set: a monitor holding it neither probes nor drops
    // it.
    void SetBusy(bool busy) { m_bBusy = busy ? 1 : 0; }
    bool IsBusy() const { return m_bBusy != 0; }

  private:
    bool Transmit() { return m_hDevice != nullptr && m_hDevice->Write(m_OutReport); }
    bool Receive();
    bool Command(std::uint8_t code);
    // Sends a command and reads its reply, if it went out.
    Exchange Ask(std::uint8_t code);
    // The same, with an address in bytes 5 to 8 and a block index or count in byte 9.
    Exchange AskAbout(std::uint8_t code, std::uint32_t address, std::uint8_t field);
    Exchange AskVersion();
    std::uint32_t VersionInReply() const {
        return (std::uint32_t{m_InReport[POS_VERSION_HIGH]} << 8) | m_InReport[POS_VERSION_LOW];
    }

    HidBackend& m_Backend;
    const int m_ReplyTimeoutMs;
    std::mutex m_UseMutex;       // held by a reservation
    std::mutex m_ExchangeMutex;  // held by each exchange: guards the handle and both reports
    std::unique_ptr<HidDevice> m_hDevice;
    Report m_OutReport{};
    Report m_InReport{};
    std::atomic<std::uint8_t> m_bBusy{0};
    std::atomic<std::uint32_t> m_DeviceVersion{0};
    std::atomic<bool> m_VersionRead{false};
    std::atomic<bool> m_AccessDenied{false};
};

}  // namespace tarnwick
