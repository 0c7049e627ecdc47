// The USB port of a hidraw node, read from a device tree laid out as Linux lays out /sys: behind a
// hub, on a root port, and none for a virtual device or a path that is no hidraw node.
#include <gtest/gtest.h>

#include <filesystem>

#include "TempFolder.h"
#include "device/UsbPort.h"

namespace tarnwick {
namespace {

TEST(UsbPort, IsTheNearestUsbDeviceAboveTheHidrawNode) {
    test::TempFolder sys;
    const auto node = [&](const char* name, const char* device) {
        const auto target = sys.path / "devices" / device;
        std::filesystem::create_directories(target);
        std::filesystem::create_directories(sys.path / "class" / "hidraw" / name);
        std::filesystem::create_directory_symlink(target,
                                                  sys.path / "class" / "hidraw" / name / "device");
    };
    node("hidraw3", "pci0000:00/0000:00:14.0/usb1/1-2/1-2.4/1-2.4:1.0/0003:0483:DF66.0007");
    node("hidraw0", "pci0000:00/0000:00:14.0/usb3/3-1/3-1:1.0/0003:0483:DF66.0001");
    node("hidraw5", "virtual/misc/uhid/0003:0483:DF66.0009");
    const std::pair<const char*, const char*> cases[] = {
        {"/dev/hidraw3", "1-2.4"}, {"/dev/hidraw0", "3-1"}, {"/dev/hidraw5", ""},
        {"/dev/hidraw9", ""},      {"sim:0001", ""},        {"/dev/hidraw", ""},
    };
    for (const auto& [path, port] : cases) EXPECT_EQ(UsbPortOf(path, sys.path), port) << path;
}

}  // namespace
}  // namespace tarnwick
