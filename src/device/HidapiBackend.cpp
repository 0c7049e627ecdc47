#include "device/HidapiBackend.h"

#include <hidapi.h>

#include <algorithm>
#include <cerrno>

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace tarnwick {
namespace {

class HidapiDevice final : public HidDevice {
  public:
    explicit HidapiDevice(hid_device* device) : m_Device(device) {}
    ~HidapiDevice() override { hid_close(m_Device); }
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    bool Write(std::span<const std::uint8_t> transfer) override {
        return hid_write(m_Device, transfer.data(), transfer.size()) ==
               static_cast<int>(transfer.size());
    }

    int Read(std::span<std::uint8_t> report, int timeoutMs) override {
        return hid_read_timeout(m_Device, report.data(), report.size(), timeoutMs);
    }

  private:
    hid_device* m_Device;
};

// The hidraw backend reports no reason for a failed open; ask the file system whether the node
// exists but may not be read and written by this user.
bool IsAccessDenied([[maybe_unused]] const std::string& path) {
#if defined(__linux__)
    return access(path.c_str(), F_OK) == 0 && access(path.c_str(), R_OK | W_OK) != 0 &&
           errno == EACCES;
#else
    return false;
#endif
}

}  // namespace

HidapiBackend::HidapiBackend() = default;

HidapiBackend::~HidapiBackend() = default;

std::vector<std::string> HidapiBackend::ListInterfaces(std::uint16_t vendorId,
                                                       std::uint16_t productId) {
    // hidapi is set up here, at the first search, rather than at start: the program's window shows
    // without waiting for it. If hid_init fails, no accessory can be found.
    static const bool ready = hid_init() == 0;
    std::vector<std::string> paths;
    if (!ready) return paths;
    hid_device_info* list = hid_enumerate(vendorId, productId);
    for (const hid_device_info* info = list; info != nullptr; info = info->next) {
        // Enumeration may name other IDs on some platforms when a filter is given as 0; check.
        if (info->vendor_id != vendorId || info->product_id != productId || info->path == nullptr)
            continue;
        paths.emplace_back(info->path);
    }
    hid_free_enumeration(list);
    // hidraw lists one entry per top-level usage of an interface: keep each path once, and sort so
    // that the order does not depend on the enumeration's.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

std::unique_ptr<HidDevice> HidapiBackend::Open(const std::string& path, OpenError& error) {
    hid_device* device = hid_open_path(path.c_str());
    if (device == nullptr) {
        error = IsAccessDenied(path) ? OpenError::AccessDenied : OpenError::Failed;
        return nullptr;
    }
    error = OpenError::None;
    return std::make_unique<HidapiDevice>(device);
}

}  // namespace tarnwick
