#include "device/DeviceLink.h"

#include <algorithm>
#include <string>

namespace tarnwick {

DeviceLink::DeviceLink(HidBackend& backend, int replyTimeoutMs)
    : m_Backend(backend), m_ReplyTimeoutMs(replyTimeoutMs) {}

bool DeviceLink::FindDevice() {
    return Guarded([this] {
        m_hDevice.reset();  // at most one handle to the accessory is open at any time
        bool denied = false;
        for (const std::string& path : m_Backend.ListInterfaces(DEVICE_VID, DEVICE_PID)) {
            OpenError error = OpenError::None;
            if (auto device = m_Backend.Open(path, error)) {
                m_hDevice = std::move(device);
                m_AccessDenied = false;
                return true;
            }
            denied = denied || error == OpenError::AccessDenied;
        }
        m_AccessDenied = denied;
        return false;
    });
}

void DeviceLink::CloseDevice() {
    Guarded([this] { m_hDevice.reset(); });
}

bool DeviceLink::HoldsDevice() {
    return Guarded([this] { return m_hDevice != nullptr; });
}

bool DeviceLink::Receive() {
    if (m_hDevice == nullptr) return false;
    // The device leaves the bytes alone unless a report comes: a failed read keeps the last one.
    const int count = m_hDevice->Read(std::span(m_InReport).subspan(1), m_ReplyTimeoutMs);
    if (count <= 0) return false;
    // A reply shorter than a report carries nothing in the rest: never an earlier reply's bytes.
    std::fill(m_InReport.begin() + 1 + std::min<std::size_t>(count, REPORT_PAYLOAD),
              m_InReport.end(), std::uint8_t{0});
    m_InReport[0] = 0x00;
    return true;
}

bool DeviceLink::Command(std::uint8_t code) {
    PutCommandHeader(m_OutReport, code);
    return Transmit();
}

bool DeviceLink::ReadReport() {
    return Guarded([this] { return Receive(); });
}

Exchange DeviceLink::ReadVersion() {
    return Guarded([this] {
        const Exchange exchange = Ask(CMD_READ_VERSION);
        if (exchange.replied) m_DeviceVersion = ReplyVersion();
        return exchange;
    });
}

bool DeviceLink::Ping() {
    return Guarded([this] { return Command(CMD_PING); });
}

Exchange DeviceLink::Ask(std::uint8_t code) {
    Exchange exchange;
    exchange.written = Command(code);
    if (exchange.written) exchange.replied = Receive();
    return exchange;
}

Exchange DeviceLink::AskAbout(std::uint8_t code, std::uint32_t address, std::uint8_t field) {
    PutLe32(m_OutReport, POS_ADDRESS, address);
    m_OutReport[POS_BLOCK_FIELD] = field;
    return Ask(code);
}

Exchange DeviceLink::EraseBlock(std::uint32_t address, std::uint8_t index) {
    return Guarded([&] { return AskAbout(CMD_ERASE_BLOCK, address, index); });
}

Exchange DeviceLink::ProgramBlock() {
    return Guarded([this] { return Ask(CMD_PROGRAM_BLOCK); });
}

Exchange DeviceLink::ReadChecksum(std::uint32_t address, std::uint8_t count) {
    return Guarded([&] { return AskAbout(CMD_READ_CHECKSUM, address, count); });
}

}  // namespace tarnwick
