// The small interface through which the program reaches HID devices.
// It names no library type, so the real hidapi backend and the simulated accessory fit alike.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tarnwick {

// One opened HID interface. Closed when destroyed.
class HidDevice {
  public:
    virtual ~HidDevice() = default;

    // Sends one whole transfer (report ID byte first). Returns false when the device refuses it.
    virtual bool Write(std::span<const std::uint8_t> transfer) = 0;

    // Waits at most timeoutMs for one input report and copies its bytes (without a report-ID
    // byte) into report. Returns the number of bytes copied, 0 when the time ran out, -1 on error;
    // report is written only when a report was read.
    virtual int Read(std::span<std::uint8_t> report, int timeoutMs) = 0;
};

// Why an interface could not be opened.
enum class OpenError {
    None,
    AccessDenied,  // present, but the user may not read or write it
    Failed,        // gone, held exclusively, or not a usable device
};

class HidBackend {
  public:
    virtual ~HidBackend() = default;

    // Paths of the present interfaces with this vendor and product ID, each once, in a stable
    // order.
    virtual std::vector<std::string> ListInterfaces(std::uint16_t vendorId,
                                                    std::uint16_t productId) = 0;

    // Opens an interface for shared reading and writing; null on failure, with the reason in error.
    virtual std::unique_ptr<HidDevice> Open(const std::string& path, OpenError& error) = 0;
};

}  // namespace tarnwick
