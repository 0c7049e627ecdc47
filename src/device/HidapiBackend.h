// The HID backend over hidapi (hidraw on Linux, the native HID stack on macOS); Windows has one of
// its own (WindowsHidBackend).
#pragma once

#include "device/HidBackend.h"

namespace tarnwick {

class HidapiBackend final : public HidBackend {
  public:
    HidapiBackend();
    ~HidapiBackend() override;
    HidapiBackend(const HidapiBackend&) = delete;
    HidapiBackend& operator=(const HidapiBackend&) = delete;

    std::vector<std::string> ListInterfaces(std::uint16_t vendorId,
                                            std::uint16_t productId) override;
    std::unique_ptr<HidDevice> Open(const std::string& path, OpenError& error) override;
};

}  // namespace tarnwick
