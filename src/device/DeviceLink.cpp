#include "device/DeviceLink.h"

#include <algorithm>
#include <string>

namespace tarnwick {

std::atomic<std::uint32_t> g_DeviceVersion{0};

CDeviceLink::CDeviceLink(HidBackend& backend, int replyTimeoutMs)
    : m_Backend(backend), m_ReplyTimeoutMs(replyTimeoutMs) {}

int CDeviceLink::FindDevice() {
    auto guard = Lock();
    m_hDevice.reset();  // at most one handle to the accessory is open at any time
    bool denied = false;
    for (const std::string& path : m_Backend.ListInterfaces(DEVICE_VID, DEVICE_PID)) {
        OpenError error = OpenError::None;
        if (auto device = m_Backend.Open(path, error)) {
            m_hDevice = std::move(device);
            m_bAccessDenied = false;
            return 1;
        }
        denied = denied || error == OpenError::AccessDenied;
    }
    m_bAccessDenied = denied;
    return 0;
}

void CDeviceLink::CloseDevice() {
    auto guard = Lock();
    m_hDevice.reset();
}

bool CDeviceLink::WriteReport() {
    auto guard = Lock();
    return m_hDevice != nullptr && m_hDevice->Write(m_OutReport);
}

bool CDeviceLink::ReadReport() {
    auto guard = Lock();
    if (m_hDevice == nullptr) return false;
    std::array<std::uint8_t, REPORT_PAYLOAD> reply{};
    const int count = m_hDevice->Read(reply, m_ReplyTimeoutMs);
    if (count <= 0) return false;
    m_InReport[0] = 0x00;
    std::copy_n(reply.begin(), std::min<std::size_t>(static_cast<std::size_t>(count), reply.size()),
                m_InReport.begin() + 1);
    return true;
}

bool CDeviceLink::SendCommand(std::uint8_t code) {
    auto guard = Lock();
    PutCommandHeader(m_OutReport, code);
    return WriteReport();
}

Exchange CDeviceLink::ReadVersion() {
    auto guard = Lock();
    Exchange exchange;
    exchange.written = SendCommand(CMD_READ_VERSION);
    if (!exchange.written) return exchange;
    exchange.replied = ReadReport();
    if (exchange.replied) g_DeviceVersion = ReplyVersion();
    return exchange;
}

bool CDeviceLink::Ping() {
    return SendCommand(CMD_PING);
}

Exchange CDeviceLink::EraseBlock(std::uint32_t address, std::uint8_t index) {
    auto guard = Lock();
    PutLe32(m_OutReport, POS_ADDRESS, address);
    m_OutReport[POS_BLOCK_FIELD] = index;
    Exchange exchange;
    exchange.written = SendCommand(CMD_ERASE_BLOCK);
    if (exchange.written) exchange.replied = ReadReport();
    return exchange;
}

bool CDeviceLink::WriteData(std::span<const std::uint8_t> piece) {
    auto guard = Lock();
    std::copy_n(piece.begin(), std::min(piece.size(), REPORT_PAYLOAD), m_OutReport.begin() + 1);
    return WriteReport();
}

Exchange CDeviceLink::ProgramBlock() {
    auto guard = Lock();
    Exchange exchange;
    exchange.written = SendCommand(CMD_PROGRAM_BLOCK);
    if (exchange.written) exchange.replied = ReadReport();
    return exchange;
}

Exchange CDeviceLink::ReadChecksum(std::uint32_t address, std::uint8_t count) {
    auto guard = Lock();
    PutLe32(m_OutReport, POS_ADDRESS, address);
    m_OutReport[POS_BLOCK_FIELD] = count;
    Exchange exchange;
    exchange.written = SendCommand(CMD_READ_CHECKSUM);
    if (exchange.written) exchange.replied = ReadReport();
    return exchange;
}

}  // namespace tarnwick
