#include "sim/SimulatedAccessory.h"

#include <algorithm>

namespace tarnwick::sim {
namespace {

// Offsets within a wire report are byte positions less the report-ID byte.
constexpr std::size_t Wire(std::size_t position) {
    return position - 1;
}

bool IsCommand(std::span<const std::uint8_t> report) {
    return report[Wire(1)] == HEADER_MAGIC_1 && report[Wire(3)] == HEADER_MAGIC_2 &&
           report[Wire(POS_COMMAND_COMPLEMENT)] ==
               static_cast<std::uint8_t>(report[Wire(POS_COMMAND)] ^ 0xFF);
}

std::optional<std::uint32_t> BlockAt(std::uint32_t address) {
    if (address < FLASH_BASE || (address - FLASH_BASE) % BLOCK_SIZE != 0) return std::nullopt;
    const std::uint32_t index = (address - FLASH_BASE) / BLOCK_SIZE;
    if (index >= BLOCK_COUNT) return std::nullopt;
    return index;
}

}  // namespace

SimulatedAccessory::SimulatedAccessory(std::uint16_t version, std::uint8_t identity)
    : version(version), identity(identity), m_Flash(BLOCK_SIZE * BLOCK_COUNT, 0xFF) {}

std::optional<WireReport> SimulatedAccessory::Receive(std::span<const std::uint8_t> report) {
    if (report.size() < REPORT_PAYLOAD) return std::nullopt;
    if (m_DataExpected > 0) {
        std::copy_n(report.begin(), REPORT_PAYLOAD,
                    m_Staging.begin() + m_DataReceived * REPORT_PAYLOAD);
        ++m_DataReceived;
        --m_DataExpected;
        return std::nullopt;
    }
    if (!IsCommand(report)) return std::nullopt;

    WireReport reply{};
    std::copy_n(report.begin(), Wire(POS_COMMAND_COMPLEMENT) + 1, reply.begin());
    const std::uint32_t address = GetLe32(report, Wire(POS_ADDRESS));
    const std::uint8_t field = report[Wire(POS_BLOCK_FIELD)];
    switch (report[Wire(POS_COMMAND)]) {
        case CMD_READ_VERSION:
            reply[Wire(POS_VERSION_HIGH)] = static_cast<std::uint8_t>(version >> 8);
            reply[Wire(POS_VERSION_LOW)] = static_cast<std::uint8_t>(version);
            reply[Wire(POS_IDENTITY)] = identity;
            return reply;
        case CMD_PING:
            return std::nullopt;
        case CMD_ERASE_BLOCK:
            m_ErasedBlock = BlockAt(address);
            if (m_ErasedBlock) {
                std::fill_n(m_Flash.begin() + *m_ErasedBlock * BLOCK_SIZE, BLOCK_SIZE, 0xFF);
                m_Staging.fill(0xFF);
                m_DataReceived = 0;
                m_DataExpected = REPORTS_PER_BLOCK;
            }
            reply[Wire(POS_BLOCK_FIELD)] = m_ErasedBlock ? 0x00 : 0xFF;
            return reply;
        case CMD_PROGRAM_BLOCK:
            if (m_ErasedBlock && m_DataReceived == REPORTS_PER_BLOCK) {
                std::copy(m_Staging.begin(), m_Staging.end(),
                          m_Flash.begin() + *m_ErasedBlock * BLOCK_SIZE);
                if (*m_ErasedBlock == BLOCK_COUNT - 1) version = versionAfterUpdate;
            }
            m_ErasedBlock.reset();
            return reply;
        case CMD_READ_CHECKSUM: {
            std::uint32_t sum = Checksum(address, field);
            const auto block = BlockAt(address);
            if (field == 1 && block) sum += checksumOffsets[*block];
            PutLe32(reply, Wire(POS_CHECKSUM), sum);
            return reply;
        }
        default:
            return std::nullopt;
    }
}

std::uint32_t SimulatedAccessory::Checksum(std::uint32_t address, std::uint32_t count) const {
    const auto first = BlockAt(address);
    if (!first) return 0;
    std::uint32_t sum = 0;
    const std::uint32_t last = std::min(*first + count, BLOCK_COUNT);
    for (std::uint32_t i = *first * BLOCK_SIZE; i < last * BLOCK_SIZE; ++i) sum += m_Flash[i];
    return sum;
}

std::span<const std::uint8_t> SimulatedAccessory::Block(std::uint32_t index) const {
    return std::span<const std::uint8_t>(m_Flash).subspan(index * BLOCK_SIZE, BLOCK_SIZE);
}

}  // namespace tarnwick::sim
