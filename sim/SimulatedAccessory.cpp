/*
 * Answers output reports from a flash image held in memory. An update runs block by block: an
 * erase command selects a block and opens a run of data reports, these collect in a staging
 * buffer, and a program command copies the buffer into the flash. The chosen block and the two
 * data counters carry this sequence from one Receive call to the next. Checksums read the flash
 * itself, so staged data does not count until it is programmed.
 */
#include "sim/SimulatedAccessory.h"

#include <algorithm>

namespace tarnwick::sim {
namespace {

// Accepts only the exact start of a block: FLASH_BASE + 2 * BLOCK_SIZE gives 2, one byte more
// gives nothing. The lower bound is tested first because the unsigned subtraction would wrap below
// FLASH_BASE.
std::optional<std::uint32_t> BlockAt(std::uint32_t address) {
    if (address < FLASH_BASE || (address - FLASH_BASE) % BLOCK_SIZE != 0) return std::nullopt;
    const std::uint32_t index = (address - FLASH_BASE) / BLOCK_SIZE;
    if (index >= BLOCK_COUNT) return std::nullopt;
    return index;
}

}  // namespace

SimulatedAccessory::SimulatedAccessory(std::uint16_t version, std::uint8_t identity)
    : version(version), identity(identity), m_Flash(BLOCK_SIZE * BLOCK_COUNT, 0xFF) {}

// An image longer than the flash is cut; a shorter one leaves the bytes after it as they were.
void SimulatedAccessory::Load(std::span<const std::uint8_t> image, std::uint16_t newVersion) {
    std::copy_n(image.begin(), std::min(image.size(), m_Flash.size()), m_Flash.begin());
    version = newVersion;
}

std::optional<WireReport> SimulatedAccessory::Receive(std::span<const std::uint8_t> report) {
    if (report.size() < REPORT_PAYLOAD) return std::nullopt;
    // While data is due, a report is stored as data whatever its bytes, so firmware that resembles
    // a command is not run as one.
    if (m_DataExpected > 0) {
        std::copy_n(report.begin(), REPORT_PAYLOAD,
                    m_Staging.begin() + m_DataReceived * REPORT_PAYLOAD);
        ++m_DataReceived;
        --m_DataExpected;
        return std::nullopt;
    }
    const auto command = ReadCommand(report);
    if (!command) return std::nullopt;

    // The reply starts with the command's header.
    WireReport reply{};
    std::copy_n(report.begin(), WireIndex(POS_COMMAND_COMPLEMENT) + 1, reply.begin());
    const std::uint32_t address = command->address;
    const std::uint8_t field = command->blockField;
    switch (command->code) {
        case CMD_READ_VERSION:
            reply[WireIndex(POS_VERSION_HIGH)] = static_cast<std::uint8_t>(version >> 8);
            reply[WireIndex(POS_VERSION_LOW)] = static_cast<std::uint8_t>(version);
            reply[WireIndex(POS_IDENTITY)] = identity;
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
            reply[WireIndex(POS_BLOCK_FIELD)] = m_ErasedBlock ? 0x00 : 0xFF;
            return reply;
        case CMD_PROGRAM_BLOCK:
            // Programming needs an accepted erase and its full run of data; otherwise the flash
            // keeps its contents. The reply is the same either way.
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
            // Only a query for a single block is falsified; a sum over several blocks stays true.
            if (field == 1 && block) sum += checksumOffsets[*block];
            PutLe32(reply, WireIndex(POS_CHECKSUM), sum);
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
    // With first 2 and count 3 this sums blocks 2, 3 and 4, stopping earlier if the flash ends.
    const std::uint32_t last = std::min(*first + count, BLOCK_COUNT);
    for (std::uint32_t i = *first * BLOCK_SIZE; i < last * BLOCK_SIZE; ++i) sum += m_Flash[i];
    return sum;
}

std::span<const std::uint8_t> SimulatedAccessory::Block(std::uint32_t index) const {
    return std::span<const std::uint8_t>(m_Flash).subspan(index * BLOCK_SIZE, BLOCK_SIZE);
}

}  // namespace tarnwick::sim
