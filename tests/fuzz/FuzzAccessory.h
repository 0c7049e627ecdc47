// An accessory whose every answer comes from a fuzz input: whether it opens, whether each report
// is taken, lost or ends with the accessory pulled, and whether each reply comes on time, late,
// never, cut short, damaged, or as bytes of the input's choosing. Whatever the input does not
// decide (once it runs out, or for a zero control byte) the accessory model answers as a real
// accessory would, so the empty input is a clean, successful update.
//
// Nothing here sleeps: a reply that does not come is a read that returns 0 at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/HidBackend.h"
#include "device/Protocol.h"
#include "sim/SimulatedAccessory.h"

namespace tarnwick::fuzz {

// Reads the fuzz input front to back; past its end every byte is 0.
class Script {
  public:
    Script(const std::uint8_t* data, std::size_t size) : m_Data(data), m_Size(size) {}
    std::uint8_t Next() { return m_Pos < m_Size ? m_Data[m_Pos++] : 0; }

  private:
    const std::uint8_t* m_Data;
    std::size_t m_Size;
    std::size_t m_Pos = 0;
};

// What one read handed to the program, and the command it followed.
struct ReadRecord {
    // The last report the program sent before the read, if it was a command.
    std::optional<ReceivedCommand> command;
    std::vector<std::uint8_t> bytes;  // empty for a time-out or an error; may be short
};

// A fault the accessory saw the program commit; the harness turns it into a crash.
[[noreturn]] inline void Violation(const char* what) {
    std::fprintf(stderr, "fuzz accessory: %s\n", what);
    std::abort();
}

class FuzzAccessory final : public HidBackend {
  public:
    explicit FuzzAccessory(Script& script) : m_Script(script) {}

    // Whether a cut reply reaches the program as fewer bytes; otherwise its end is zeros.
    bool shortReplies = true;
    bool plugged = true;
    // Set once a write has failed; the program must then send nothing more until told otherwise.
    bool writeFailed = false;
    std::vector<ReadRecord> reads;

    std::vector<std::string> ListInterfaces(std::uint16_t vendorId,
                                            std::uint16_t productId) override {
        if (!plugged || vendorId != DEVICE_VID || productId != DEVICE_PID) return {};
        return {"fuzz:0"};
    }

    std::unique_ptr<HidDevice> Open(const std::string& path, OpenError& error) override {
        if (path != "fuzz:0" || !plugged) {
            error = OpenError::Failed;
            return nullptr;
        }
        switch (m_Script.Next() % 8) {
            case 1:
                error = OpenError::Failed;
                return nullptr;
            case 2:
                error = OpenError::AccessDenied;
                return nullptr;
            default:
                error = OpenError::None;
                m_Pending.clear();  // a new handle sees no reply meant for an older one
                return std::make_unique<Handle>(*this, ++m_Generation);
        }
    }

  private:
    class Handle final : public HidDevice {
      public:
        Handle(FuzzAccessory& owner, unsigned generation)
            : m_Owner(owner), m_Generation(generation) {}
        bool Write(std::span<const std::uint8_t> transfer) override {
            return m_Owner.Write(m_Generation, transfer);
        }
        int Read(std::span<std::uint8_t> report, int timeoutMs) override {
            return m_Owner.Read(m_Generation, report, timeoutMs);
        }

      private:
        FuzzAccessory& m_Owner;
        const unsigned m_Generation;
    };

    bool Live(unsigned generation) const { return plugged && generation == m_Generation; }

    bool Write(unsigned generation, std::span<const std::uint8_t> transfer) {
        if (transfer.size() != REPORT_LENGTH || transfer[0] != 0x00)
            Violation("a write that is not one whole report with report ID 0");
        if (writeFailed) Violation("a report was sent after a write had failed");
        if (!Live(generation)) {
            writeFailed = true;
            return false;
        }
        const std::uint8_t control = m_Script.Next() % 16;
        if (control == 13) {  // refused; the accessory stays
            writeFailed = true;
            return false;
        }
        if (control == 14) {  // pulled as the report arrives
            plugged = false;
            m_Pending.clear();
            writeFailed = true;
            return false;
        }
        // From here on the program has sent the report: what it reads next answers it.
        const auto wire = transfer.subspan(1);
        m_LastCommand = ReadCommand(wire);
        if (control == 15) return true;  // lost on the way: the accessory never sees it
        if (auto reply = m_Model.Receive(wire)) m_Pending.push_back(*reply);
        return true;
    }

    int Read(unsigned generation, std::span<std::uint8_t> report, int /*timeoutMs*/) {
        ReadRecord record{m_LastCommand, {}};
        const int result = Answer(generation, report);
        if (result > 0) record.bytes.assign(report.begin(), report.begin() + result);
        reads.push_back(std::move(record));
        return result;
    }

    int Answer(unsigned generation, std::span<std::uint8_t> report) {
        if (!Live(generation)) return -1;
        const auto give = [&](std::span<const std::uint8_t> bytes) {
            const std::size_t count = std::min(bytes.size(), report.size());
            std::copy_n(bytes.begin(), count, report.begin());
            if (!shortReplies) {  // the rest of the report is sent as zeros
                std::fill(report.begin() + count, report.end(), 0);
                return static_cast<int>(report.size());
            }
            return static_cast<int>(count);
        };
        switch (m_Script.Next() % 16) {
            case 10:  // late: nothing now, the reply comes at the next read
                return 0;
            case 11:  // lost
                if (!m_Pending.empty()) m_Pending.pop_front();
                return 0;
            case 12:  // read error, the accessory stays
                return -1;
            case 13: {  // pulled while the program waits
                plugged = false;
                m_Pending.clear();
                return -1;
            }
            case 14: {  // a reply of the input's own length and bytes in place of the real one
                if (!m_Pending.empty()) m_Pending.pop_front();
                std::vector<std::uint8_t> bytes(1 + m_Script.Next() % REPORT_PAYLOAD);
                for (auto& byte : bytes) byte = m_Script.Next();
                return give(bytes);
            }
            case 15: {  // the real reply, with one byte damaged and maybe cut short
                if (m_Pending.empty()) return 0;
                WireReport reply = m_Pending.front();
                m_Pending.pop_front();
                const std::uint8_t at = m_Script.Next() % REPORT_PAYLOAD;
                reply[at] ^= static_cast<std::uint8_t>(m_Script.Next() | 1);
                const std::size_t length = 1 + m_Script.Next() % REPORT_PAYLOAD;
                return give(std::span<const std::uint8_t>(reply).first(length));
            }
            default: {  // on time, as the accessory sent it
                if (m_Pending.empty()) return 0;
                const WireReport reply = m_Pending.front();
                m_Pending.pop_front();
                return give(reply);
            }
        }
    }

    Script& m_Script;
    sim::SimulatedAccessory m_Model{0x0095};
    std::deque<WireReport> m_Pending;  // replies sent and not yet read
    std::optional<ReceivedCommand> m_LastCommand;
    unsigned m_Generation = 0;
};

}  // namespace tarnwick::fuzz
