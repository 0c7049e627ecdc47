// Replies shorter than a whole report. hidapi hands over as many bytes as the device sent, so a
// device with shorter input reports (another interface with the same IDs, or a confused
// accessory) yields short reads. What such a reply leaves out must never be filled in from an
// earlier reply still in the link's buffer.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "RecordingView.h"
#include "control/UpdaterController.h"
#include "sim/SimulatedAccessory.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using sim::WireReport;

// An accessory whose replies the test may cut short or rewrite, command by command.
class ShapingBackend final : public HidBackend {
  public:
    // Receives the command code, its address field and the accessory's reply; returns the bytes
    // to send in its place. Unset: the whole reply.
    std::function<std::vector<std::uint8_t>(std::uint8_t, std::uint32_t, const WireReport&)> shape;
    sim::SimulatedAccessory model{0x0095};

    std::vector<std::string> ListInterfaces(std::uint16_t, std::uint16_t) override {
        return {"shaped"};
    }
    std::unique_ptr<HidDevice> Open(const std::string&, OpenError& error) override {
        error = OpenError::None;
        return std::make_unique<Device>(*this);
    }

  private:
    class Device final : public HidDevice {
      public:
        explicit Device(ShapingBackend& owner) : m_Owner(owner) {}
        bool Write(std::span<const std::uint8_t> transfer) override {
            const auto wire = transfer.subspan(1);
            if (auto reply = m_Owner.model.Receive(wire)) {
                const std::uint8_t code = wire[POS_COMMAND - 1];
                const std::uint32_t address = GetLe32(wire, POS_ADDRESS - 1);
                m_Pending = m_Owner.shape ? m_Owner.shape(code, address, *reply)
                                          : std::vector<std::uint8_t>(reply->begin(), reply->end());
            }
            return true;
        }
        int Read(std::span<std::uint8_t> report, int) override {
            const std::size_t count = std::min(report.size(), m_Pending.size());
            std::copy_n(m_Pending.begin(), count, report.begin());
            m_Pending.clear();
            return static_cast<int>(count);
        }

      private:
        ShapingBackend& m_Owner;
        std::vector<std::uint8_t> m_Pending;
    };
};

std::vector<std::uint8_t> Cut(const WireReport& reply, std::size_t length) {
    return std::vector<std::uint8_t>(reply.begin(), reply.begin() + length);
}

class ShortReply : public ::testing::Test {
  protected:
    ShapingBackend backend;
    test::RecordingView display;
    // The monitor is not started: identification is called directly.
    UpdaterController controller{backend, display, {.busyPause = 0ms, .replyTimeoutMs = 20}};
    DeviceLink& link = controller.Link();
    DeviceMonitor& monitor = controller.Monitor();
};

// The monitor keeps one link for the program's life. An update ends with a version query that
// the accessory answers with its identity; if another device then answers identification with
// only the echo of the command, the identity byte still in the buffer must not make it pass.
TEST_F(ShortReply, VersionReplyWithoutIdentityNeverIdentifiesTheAccessory) {
    controller.Click({});
    ASSERT_EQ(display.Messages().size(), 1u);
    ASSERT_EQ(display.Messages()[0].caption, "OK") << "the accessory itself, whole replies";

    backend.model.identity = 0x35;
    backend.shape = [](std::uint8_t code, std::uint32_t, const WireReport& reply) {
        return code == CMD_READ_VERSION ? Cut(reply, 4) : Cut(reply, reply.size());
    };
    ASSERT_TRUE(link.FindDevice());
    EXPECT_FALSE(monitor.IdentifyDevice()) << "a four-byte reply carries no identity";
}

// Each block's checksum reply is cut to the echo of the command, and the reply before it (to
// the program command) happens to hold the right sum where the checksum goes. No block has then
// been verified, and the update must not say it has.
TEST_F(ShortReply, ChecksumReplyWithoutTheSumNeverVerifiesABlock) {
    std::uint32_t erased = 0;
    backend.shape = [&](std::uint8_t code, std::uint32_t address, const WireReport& reply) {
        WireReport shaped = reply;
        if (code == CMD_ERASE_BLOCK) erased = (address - FLASH_BASE) / BLOCK_SIZE;
        if (code == CMD_PROGRAM_BLOCK) PutLe32(shaped, POS_CHECKSUM - 1, g_BlockChecksums[erased]);
        return code == CMD_READ_CHECKSUM ? Cut(shaped, 4) : Cut(shaped, shaped.size());
    };
    controller.Click({});

    ASSERT_EQ(display.Messages().size(), 1u);
    EXPECT_EQ(display.Messages()[0].caption, "Error") << display.Messages()[0].text;
    EXPECT_EQ(display.Progress(), 0) << "not even the first block is verified";
}

}  // namespace
}  // namespace tarnwick
