// The held accessory, its two report buffers, the search, and the exchanges of the protocol.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>

#include "device/HidBackend.h"
#include "device/Protocol.h"

namespace tarnwick {

// Outcome of one command: whether it went out, and whether its reply came back.
struct Exchange {
    bool written = false;
    bool replied = false;
};

class DeviceLink {
  public:
    explicit DeviceLink(HidBackend& backend, int replyTimeoutMs = REPLY_TIMEOUT_MS);
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Holds the device guard while it lives.
    class Guard {
      public:
        explicit Guard(DeviceLink& link) : m_Link(link), m_Outer(t_pHeld) {
            m_Link.m_DeviceGuard.lock();
            t_pHeld = &m_Link;
        }
        ~Guard() {
            t_pHeld = m_Outer;
            m_Link.m_DeviceGuard.unlock();
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

      private:
        DeviceLink& m_Link;
        const DeviceLink* m_Outer;  // the link whose guard this thread held before, if any
    };

    // The device guard. Whoever uses the handle or the buffers holds it; it may be taken again by
    // the thread that holds it, so a whole update or monitor pass can hold it around the exchanges.
    // Each exchange below takes it for itself unless the calling thread already holds it.
    [[nodiscard]] Guard Lock() { return Guard(*this); }

    // Closes any held handle, then opens the first matching interface that opens.
    // Returns true with the handle held, or false with none held.
    bool FindDevice();
    // True when the last search saw the accessory but was denied access to every interface of it.
    bool AccessDenied() const { return m_AccessDenied; }
    bool HoldsDevice();
    void CloseDevice();

    // Reads one reply into bytes 1 to 64 of m_InReport; a failed or timed-out read leaves it alone.
    bool ReadReport();

    // CMD_READ_VERSION; a reply sets m_DeviceVersion, a missing one keeps the last version.
    Exchange ReadVersion();
    // CMD_PING; true when the write went out.
    bool Ping();
    // CMD_ERASE_BLOCK for block index, reply read and ignored.
    Exchange EraseBlock(std::uint32_t address, std::uint8_t index);
    // One data report: 64 bytes of the image in bytes 1 to 64 of m_OutReport.
    bool WriteData(std::span<const std::uint8_t, REPORT_PAYLOAD> piece);
    // CMD_PROGRAM_BLOCK, reply read and ignored.
    Exchange ProgramBlock();
    // CMD_READ_CHECKSUM over count blocks from address; the sum is then ReplyChecksum().
    Exchange ReadChecksum(std::uint32_t address, std::uint8_t count);

    std::uint32_t ReplyVersion() const {
        return (std::uint32_t{m_InReport[POS_VERSION_HIGH]} << 8) | m_InReport[POS_VERSION_LOW];
    }
    std::uint8_t ReplyIdentity() const { return m_InReport[POS_IDENTITY]; }
    std::uint32_t ReplyChecksum() const { return GetLe32(m_InReport, POS_CHECKSUM); }

    // An update owns the device while this is set: a monitor holding it neither probes nor drops
    // it.
    std::atomic<std::uint8_t> m_bBusy{0};
    // The version this link's accessory last reported; 0 until one has been read. Each link keeps
    // its own, so that links to several accessories at once never see each other's.
    std::atomic<std::uint32_t> m_DeviceVersion{0};

    // Guarded by Lock().
    std::unique_ptr<HidDevice> m_hDevice;
    Report m_OutReport{};
    Report m_InReport{};

  private:
    // Runs f holding the guard, taking it unless this thread holds it already (as the guard it
    // took last).
    template <typename F>
    auto Guarded(F f) {
        if (t_pHeld == this) return f();
        Guard guard(*this);
        return f();
    }
    bool Transmit() { return m_hDevice != nullptr && m_hDevice->Write(m_OutReport); }
    bool Receive();
    bool Command(std::uint8_t code);
    // Sends a command and reads its reply, if it went out.
    Exchange Ask(std::uint8_t code);
    // The same, with an address in bytes 5 to 8 and a block index or count in byte 9.
    Exchange AskAbout(std::uint8_t code, std::uint32_t address, std::uint8_t field);

    HidBackend& m_Backend;
    const int m_ReplyTimeoutMs;
    std::recursive_mutex m_DeviceGuard;
    // The link whose guard this thread took last and still holds.
    static inline thread_local const DeviceLink* t_pHeld = nullptr;
    std::atomic<bool> m_AccessDenied{false};
};

// Inline: a data report is what an update sends most.
inline bool DeviceLink::WriteData(std::span<const std::uint8_t, REPORT_PAYLOAD> piece) {
    return Guarded([&] {
        std::memcpy(m_OutReport.data() + 1, piece.data(), REPORT_PAYLOAD);
        return Transmit();
    });
}

}  // namespace tarnwick
