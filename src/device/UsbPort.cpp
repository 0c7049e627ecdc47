#include "device/UsbPort.h"

#include <cctype>
#include <system_error>

namespace tarnwick {
namespace {

// A USB device's name in the kernel's device tree: bus, a dash, then the ports from the root hub
// separated by dots ("1-2", "3-1.4.2"). Its interfaces add a colon and more ("1-2:1.0").
bool IsUsbDeviceName(const std::string& name) {
    const auto dash = name.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (i == dash) continue;
        if (std::isdigit(static_cast<unsigned char>(c)) == 0 && !(i > dash && c == '.'))
            return false;
    }
    return name.back() != '.';
}

}  // namespace

std::string UsbPortOf(const std::string& path, const std::filesystem::path& sys) {
    const std::string prefix = "/dev/";
    if (path.rfind(prefix + "hidraw", 0) != 0) return {};
    const std::string node = path.substr(prefix.size());
    std::error_code error;
    const auto device =
        std::filesystem::canonical(sys / "class" / "hidraw" / node / "device", error);
    if (error) return {};
    // The nearest USB device above the HID device (a hub's own ports come before it).
    std::string port;
    for (const auto& part : device)
        if (IsUsbDeviceName(part.string())) port = part.string();
    return port;
}

}  // namespace tarnwick
