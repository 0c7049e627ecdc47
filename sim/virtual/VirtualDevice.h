// One virtual HID device of the running kernel, whichever way it is made: through /dev/uhid
// (UhidDevice) or as a USB gadget on dummy_hcd that the kernel enumerates as it would the real
// accessory (UsbGadget). The virtual accessory serves each through this interface.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::sim {

// What a device says to the kernel about itself.
struct DeviceIdentity {
    std::string manufacturer;
    std::string product;
    std::string serial;  // the serial number that hidraw's users see
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t version = 0;
};

// A vendor-defined interface with one 64-byte input and one 64-byte output report, no report IDs.
std::span<const std::uint8_t> VendorReportDescriptor();

// One thing that happened to a device.
struct DeviceEvent {
    enum class Kind { Start, Stop, Open, Close, Output, GetReport, SetReport, Other };
    Kind kind = Kind::Other;
    std::vector<std::uint8_t> data;  // Output: the report as the wire carries it (no report ID)
    std::uint32_t requestId = 0;     // GetReport and SetReport: to be answered with this id
};

class VirtualDevice {
  public:
    virtual ~VirtualDevice() = default;

    // The descriptor to poll; -1 once unplugged.
    virtual int Fd() const = 0;
    bool Exists() const { return Fd() >= 0; }
    // Whether input reports wait for the descriptor to take them (poll it for POLLOUT too).
    virtual bool Waiting() const { return false; }
    // Hands waiting input reports over, as far as the descriptor takes them now.
    virtual void Flush() {}

    // Takes the next event without waiting; nothing when none is there (or on an error).
    virtual std::optional<DeviceEvent> NextEvent() = 0;
    // Sends one input report; false when the kernel refused it.
    virtual bool SendInput(std::span<const std::uint8_t> report) = 0;
    // Answers a GetReport or SetReport request with an error: the device has no feature reports.
    virtual void RefuseRequest(const DeviceEvent&) {}
    // Unplugs the device and closes its descriptor.
    virtual void Unplug() = 0;

    // Where the kernel says the device is (HID_PHYS of its HID device).
    virtual std::string Phys() const = 0;
};

}  // namespace tarnwick::sim
