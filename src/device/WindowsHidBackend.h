// The HID backend on Windows, over SetupAPI, the HID class driver and overlapped file I/O: the
// calls that every Windows since XP has (and wine runs against the kernel's hidraw).
#pragma once

#include <cstdint>

#include "device/HidBackend.h"
#include "device/Protocol.h"

namespace tarnwick {

class WindowsHidBackend final : public HidBackend {
  public:
    // Open reads an interface's attributes through a handle without access first, and opens for
    // reading and writing only one with these IDs.
    explicit WindowsHidBackend(std::uint16_t vendorId = DEVICE_VID,
                               std::uint16_t productId = DEVICE_PID)
        : m_VendorId(vendorId), m_ProductId(productId) {}

    // The present HID interfaces in SetupAPI's order, each once; an interface's IDs are read
    // through a handle that may neither read nor write it.
    std::vector<std::string> ListInterfaces(std::uint16_t vendorId,
                                            std::uint16_t productId) override;
    std::unique_ptr<HidDevice> Open(const std::string& path, OpenError& error) override;

  private:
    std::uint16_t m_VendorId;
    std::uint16_t m_ProductId;
};

}  // namespace tarnwick
