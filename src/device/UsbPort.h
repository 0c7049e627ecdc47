// Where an accessory is plugged in, as a person at the bench finds it: the USB port of a HID path
// (Linux: /dev/hidraw3 -> "1-2.4", bus 1, port 2 of the root hub, port 4 of the hub on it).
#pragma once

#include <filesystem>
#include <string>

namespace tarnwick {

// The port of the USB device whose interface path is, from the system's device tree under sys;
// empty where the platform does not tell it (a path that is no hidraw node, a virtual device,
// another system).
std::string UsbPortOf(const std::string& path, const std::filesystem::path& sys = "/sys");

}  // namespace tarnwick
