/*
 * Keeps one open handle and runs each command as a write followed, where a reply is wanted, by a
 * timed read. Commands pass from the public methods through AskAbout or Ask to Command, and
 * replies land in the one input report, where the next reply overwrites them. The public methods
 * here take the exchange mutex, while the private helpers expect it to be held already. The mutex
 * is not recursive, so code under the lock must call Ask or AskVersion, not ReadVersion or another
 * locking method.
 */
#include "device/DeviceLink.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tarnwick {

DeviceLink::DeviceLink(HidBackend& backend, int replyTimeoutMs)
    : m_Backend(backend), m_ReplyTimeoutMs(replyTimeoutMs) {}

bool DeviceLink::FindDevice() {
    std::lock_guard lock(m_ExchangeMutex);
    m_hDevice.reset();  // at most one handle to the accessory is open at any time
    bool denied = false;
    for (const std::string& path : m_Backend.ListInterfaces(DEVICE_VID, DEVICE_PID)) {
        OpenError error = OpenError::None;
        if (auto device = m_Backend.Open(path, error)) {
            m_hDevice = std::move(device);
            m_AccessDenied = false;
            return true;
        }
        // One denial is enough: interfaces failing with AccessDenied and then Failed still give
        // true, provided none opens.
        denied = denied || error == OpenError::AccessDenied;
    }
    m_AccessDenied = denied;
    return false;
}

bool DeviceLink::OpenPath(const std::string& path, OpenError& error) {
    std::lock_guard lock(m_ExchangeMutex);
    m_hDevice.reset();
    error = OpenError::None;
    m_hDevice = m_Backend.Open(path, error);
    // A backend that returns null without a reason is reported as Failed, so a false result never
    // comes with None.
    if (m_hDevice == nullptr && error == OpenError::None) error = OpenError::Failed;
    m_AccessDenied = error == OpenError::AccessDenied;
    return m_hDevice != nullptr;
}

void DeviceLink::CloseDevice() {
    std::lock_guard lock(m_ExchangeMutex);
    m_hDevice.reset();
}

bool DeviceLink::HoldsDevice() {
    std::lock_guard lock(m_ExchangeMutex);
    return m_hDevice != nullptr;
}

bool DeviceLink::Receive() {
    if (m_hDevice == nullptr) return false;
    // The device leaves the bytes alone unless a report comes: a failed read keeps the last one.
    const int count = m_hDevice->Read(std::span(m_InReport).subspan(1), m_ReplyTimeoutMs);
    // Zero is a timeout and a negative count an error. After 8 bytes, positions 1 to 8 hold the
    // reply and the rest is zeroed.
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

Exchange DeviceLink::Ask(std::uint8_t code) {
    Exchange exchange;
    exchange.written = Command(code);
    // Without a successful write no reply is awaited, which spares the caller the timeout.
    if (exchange.written) exchange.replied = Receive();
    return exchange;
}

Exchange DeviceLink::AskAbout(std::uint8_t code, std::uint32_t address, std::uint8_t field) {
    PutLe32(m_OutReport, POS_ADDRESS, address);
    m_OutReport[POS_BLOCK_FIELD] = field;
    return Ask(code);
}

Exchange DeviceLink::AskVersion() {
    const Exchange exchange = Ask(CMD_READ_VERSION);
    if (exchange.replied) {
        // The version is stored before the flag, so LastVersion, which reads without the mutex,
        // cannot see the flag set and miss the number. High byte 1 and low byte 2 give 0x0102.
        m_DeviceVersion = VersionInReply();
        m_VersionRead = true;
    }
    return exchange;
}

bool DeviceLink::IdentifyDevice() {
    std::lock_guard lock(m_ExchangeMutex);
    const Exchange version = AskVersion();
    if (!version.written) return false;
    // Must be evaluated before the checksum query, whose reply replaces the identity byte.
    const bool identified = version.replied && m_InReport[POS_IDENTITY] == DEVICE_IDENTITY;
    // The checksum of the whole flash is asked for as the accessory expects; its reply is unused.
    if (!AskAbout(CMD_READ_CHECKSUM, FLASH_BASE, BLOCK_COUNT).written) return false;
    return identified;
}

bool DeviceLink::ReadReport() {
    std::lock_guard lock(m_ExchangeMutex);
    return Receive();
}

Exchange DeviceLink::ReadVersion() {
    std::lock_guard lock(m_ExchangeMutex);
    return AskVersion();
}

bool DeviceLink::Ping() {
    std::lock_guard lock(m_ExchangeMutex);
    // Success means only that the write went out; no reply is read, so a probe does not wait for
    // the reply limit.
    return Command(CMD_PING);
}

Exchange DeviceLink::EraseBlock(std::uint32_t address, std::uint8_t index) {
    std::lock_guard lock(m_ExchangeMutex);
    return AskAbout(CMD_ERASE_BLOCK, address, index);
}

bool DeviceLink::WriteData(std::span<const std::uint8_t, REPORT_PAYLOAD> piece) {
    std::lock_guard lock(m_ExchangeMutex);
    // Image data fills the whole payload, command bytes included; Command writes its header anew
    // for each later command.
    std::memcpy(m_OutReport.data() + 1, piece.data(), REPORT_PAYLOAD);
    return Transmit();
}

Exchange DeviceLink::ProgramBlock() {
    std::lock_guard lock(m_ExchangeMutex);
    return Ask(CMD_PROGRAM_BLOCK);
}

Exchange DeviceLink::ReadChecksum(std::uint32_t address, std::uint8_t count) {
    std::lock_guard lock(m_ExchangeMutex);
    Exchange exchange = AskAbout(CMD_READ_CHECKSUM, address, count);
    // Filled even when no reply came, and then from what the report held before, so check replied
    // before using it.
    exchange.checksum = GetLe32(m_InReport, POS_CHECKSUM);
    return exchange;
}

Report DeviceLink::InReport() {
    std::lock_guard lock(m_ExchangeMutex);
    // Returns a copy made under the lock, which a later exchange cannot change.
    return m_InReport;
}

std::uint8_t DeviceLink::ReplyIdentity() {
    std::lock_guard lock(m_ExchangeMutex);
    return m_InReport[POS_IDENTITY];
}

std::uint32_t DeviceLink::ReplyChecksum() {
    std::lock_guard lock(m_ExchangeMutex);
    return GetLe32(m_InReport, POS_CHECKSUM);
}

}  // namespace tarnwick
