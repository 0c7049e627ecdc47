// libFuzzer target: identification, a click on Update, and identification again, against an
// accessory that answers as the fuzz input says (see FuzzAccessory.h). The program must not
// crash, read or write out of bounds, send anything after a failed write, or report success
// unless the accessory reported the right checksum for every block that was written.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ExpectedMessages.h"
#include "FuzzAccessory.h"
#include "RecordingView.h"
#include "control/UpdaterController.h"

namespace tarnwick::fuzz {
namespace {

// A reply as the accessory meant it: what a short one left out counts as zeros, never as bytes
// of an earlier reply.
WireReport Padded(const std::vector<std::uint8_t>& bytes) {
    WireReport report{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), report.size()), report.begin());
    return report;
}

// The reply the program read right after asking for a checksum of block index, if any.
const ReadRecord* ChecksumReply(const std::vector<ReadRecord>& reads, std::uint32_t index) {
    const ReadRecord* found = nullptr;
    for (const ReadRecord& read : reads) {
        if (read.command && read.command->code == CMD_READ_CHECKSUM &&
            read.command->address == BlockAddress(index) && read.command->blockField == 1)
            found = &read;
    }
    return found;
}

// Whether the accessory reported the expected checksum for every block the update writes; the
// sum of what it reported is then put in total.
bool EveryBlockVerified(const std::vector<ReadRecord>& reads, std::uint32_t& total) {
    total = SKIPPED_BLOCK_SUM;
    for (std::uint32_t i = 0; i < BLOCK_COUNT; ++i) {
        if (i == SKIPPED_BLOCK) continue;
        const ReadRecord* reply = ChecksumReply(reads, i);
        if (reply == nullptr || reply->bytes.empty()) return false;
        const std::uint32_t sum = GetLe32(Padded(reply->bytes), WireIndex(POS_CHECKSUM));
        if (sum != g_BlockChecksums[i]) return false;
        total += sum;
    }
    return true;
}

// Whether the first version query from read number begin on was answered with the expected
// identity.
bool IdentityReported(const std::vector<ReadRecord>& reads, std::size_t begin) {
    for (std::size_t i = begin; i < reads.size(); ++i) {
        const ReadRecord& read = reads[i];
        if (read.command && read.command->code == CMD_READ_VERSION)
            return !read.bytes.empty() &&
                   Padded(read.bytes)[WireIndex(POS_IDENTITY)] == DEVICE_IDENTITY;
    }
    return false;
}

void Identify(DeviceLink& link, DeviceMonitor& monitor, FuzzAccessory& accessory) {
    accessory.writeFailed = false;
    const std::size_t readsBefore = accessory.reads.size();
    const bool identified = monitor.IdentifyDevice();
    if (identified && !IdentityReported(accessory.reads, readsBefore))
        Violation("identified an accessory that did not report the expected identity");
    (void)link;
}

}  // namespace
}  // namespace tarnwick::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick;
    using namespace tarnwick::fuzz;

    Script script(data, size);
    FuzzAccessory accessory(script);
    accessory.shortReplies = true;
    test::RecordingView display;
    // The monitor is never started: its passes are called here.
    UpdaterController controller(accessory, display,
                                 {.busyPause = std::chrono::milliseconds(0), .replyTimeoutMs = 1});
    DeviceLink& link = controller.Link();
    DeviceMonitor& monitor = controller.Monitor();

    // The monitor's search and identification.
    if (link.FindDevice()) Identify(link, monitor, accessory);

    // The accessory may come back, and Shift may be down, before the click.
    const std::uint8_t beforeClick = script.Next();
    accessory.plugged = accessory.plugged || (beforeClick & 3) != 3;
    const bool shift = (beforeClick & 4) != 0;
    accessory.writeFailed = false;
    const std::size_t readsBefore = accessory.reads.size();
    controller.Click(shift);

    const auto messages = display.Messages();
    if (messages.size() > 1) Violation("more than one message for one click");
    if (display.WaitCursor()) Violation("the wait cursor stayed on");
    if (link.IsBusy()) Violation("the link stayed busy after the click");
    if (display.Progress() > 25) Violation("progress past its end");
    if (!messages.empty()) {
        const auto& message = messages.front();
        const bool success = message.text.starts_with(test::SUCCESS_PREFIX);
        if (success != (message.caption == "OK")) Violation("caption does not fit the message");
        if (success) {
            const std::vector<ReadRecord> updateReads(accessory.reads.begin() + readsBefore,
                                                      accessory.reads.end());
            std::uint32_t total = 0;
            if (!EveryBlockVerified(updateReads, total))
                Violation("success reported without the right checksum for every block");
            if (message.text != test::ExpectedText(UpdateResult::Ok, total))
                Violation("success reported with a wrong total");
        }
    }

    // TARNWICK_FUZZ_SHOW=1 prints the outcome of each input, to see what a seed does.
    static const bool show = std::getenv("TARNWICK_FUZZ_SHOW") != nullptr;
    if (show) {
        std::string text = messages.empty() ? "(no message)" : messages.front().text;
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::fprintf(stderr, "outcome: %s; progress %d; %zu reads\n", text.c_str(),
                     display.Progress(), accessory.reads.size());
    }

    // The monitor's next look at what the click left held.
    if (link.HoldsDevice()) Identify(link, monitor, accessory);
    return 0;
}
