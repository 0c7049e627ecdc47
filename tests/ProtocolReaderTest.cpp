// The accessory's side of the protocol: what it reads from a report as the USB link carries it
// (64 bytes, no report-ID byte). The bytes are spelled out, as they travel.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "device/Protocol.h"

namespace tarnwick {
namespace {

// A 64-byte report whose first bytes are given and whose rest is zero.
WireReport Wire(std::initializer_list<std::uint8_t> first) {
    WireReport report{};
    std::copy(first.begin(), first.end(), report.begin());
    return report;
}

TEST(ProtocolReader, ReadsACommandOnlyFromAWholeHeaderWithTheCodesComplement) {
    struct Case {
        std::string what;
        WireReport report;
        std::optional<ReceivedCommand> expected;
    };
    const Case cases[] = {
        {"an erase of block 1", Wire({0xA5, 0xE3, 0x5A, 0x1C, 0x00, 0x24, 0x00, 0x08, 0x01}),
         ReceivedCommand{CMD_ERASE_BLOCK, 0x08002400, 1}},
        {"a checksum query over all 24 blocks",
         Wire({0xA5, 0xE5, 0x5A, 0x1A, 0x00, 0x20, 0x00, 0x08, 0x18}),
         ReceivedCommand{CMD_READ_CHECKSUM, FLASH_BASE, 24}},
        {"a version query with what the last report left behind it",
         Wire({0xA5, 0xE1, 0x5A, 0x1E, 0x00, 0x7C, 0x00, 0x08, 0x01}),
         ReceivedCommand{CMD_READ_VERSION, 0x08007C00, 1}},
        {"a code the accessory does not know, with its complement", Wire({0xA5, 0x42, 0x5A, 0xBD}),
         ReceivedCommand{0x42, 0, 0}},
        {"a data report of firmware bytes", Wire({0x00, 0x50, 0x00, 0x20, 0x11}), std::nullopt},
        {"a header whose fourth byte is not the complement", Wire({0xA5, 0xE3, 0x5A, 0x1D}),
         std::nullopt},
        {"a header without its first marker", Wire({0xA4, 0xE3, 0x5A, 0x1C}), std::nullopt},
        {"a header without its second marker", Wire({0xA5, 0xE3, 0x5B, 0x1C}), std::nullopt},
        {"a header sent with its report-ID byte in front", Wire({0x00, 0xA5, 0xE3, 0x5A, 0x1C}),
         std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadCommand(c.report), c.expected) << c.what;
}

TEST(ProtocolReader, AReportShorterThanSixtyFourBytesIsNoCommand) {
    const WireReport erase = Wire({0xA5, 0xE3, 0x5A, 0x1C, 0x00, 0x20, 0x00, 0x08, 0x00});
    EXPECT_TRUE(IsCommand(erase, CMD_ERASE_BLOCK));
    EXPECT_FALSE(IsCommand(std::span(erase).first(REPORT_PAYLOAD - 1), CMD_ERASE_BLOCK));
    EXPECT_FALSE(IsCommand(erase, CMD_PROGRAM_BLOCK)) << "a command is one code only";
}

// The host writes the report with its ID byte in front; the accessory gets it without.
TEST(ProtocolReader, ReadsBackWhatTheHostsHeaderWriterWrote) {
    for (const std::uint8_t code :
         {CMD_READ_VERSION, CMD_PING, CMD_ERASE_BLOCK, CMD_PROGRAM_BLOCK, CMD_READ_CHECKSUM}) {
        Report report{};
        PutLe32(report, POS_ADDRESS, BlockAddress(23));
        report[POS_BLOCK_FIELD] = 23;
        PutCommandHeader(report, code);
        EXPECT_EQ(ReadCommand(std::span(report).subspan(1)),
                  (ReceivedCommand{code, 0x08007C00, 23}))
            << std::hex << int{code};
    }
}

}  // namespace
}  // namespace tarnwick
