// One HID device made through the kernel's /dev/uhid: the kernel sees it as plugged in for as
// long as this object lives (or until Destroy()), and hands its reports over to hidraw.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::sim {

// What a device's report descriptor and identity say to the kernel.
struct UhidIdentity {
    std::string name;
    std::string phys;
    std::string uniq;  // the serial number that hidraw's users see
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t version = 0;
};

// A vendor-defined interface with one 64-byte input and one 64-byte output report, no report IDs.
std::span<const std::uint8_t> VendorReportDescriptor();

// One event that the kernel sent to the device.
struct UhidEvent {
    enum class Kind { Start, Stop, Open, Close, Output, GetReport, SetReport, Other };
    Kind kind = Kind::Other;
    std::vector<std::uint8_t> data;  // Output: the bytes as the program wrote them
    std::uint32_t requestId = 0;     // GetReport and SetReport: to be answered with this id
};

class UhidDevice {
  public:
    // Opens /dev/uhid and creates the device (UHID_CREATE2, bus USB). Throws std::system_error
    // when /dev/uhid cannot be opened or refuses the device.
    explicit UhidDevice(const UhidIdentity& identity,
                        std::span<const std::uint8_t> descriptor = VendorReportDescriptor());
    ~UhidDevice();
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    // The descriptor to poll for events; -1 once destroyed.
    int Fd() const { return m_Fd; }
    bool Exists() const { return m_Fd >= 0; }

    // Takes the next event without waiting; nothing when none is queued (or on an error).
    std::optional<UhidEvent> NextEvent();
    // Sends one input report. False when the kernel refused it.
    bool SendInput(std::span<const std::uint8_t> report);
    // Answers a GET_REPORT or SET_REPORT request with an I/O error: the device has no feature
    // reports, and the kernel waits for an answer otherwise.
    void RefuseRequest(const UhidEvent& request);
    // Unplugs the device (UHID_DESTROY) and closes the descriptor.
    void Destroy();

  private:
    int m_Fd = -1;
};

}  // namespace tarnwick::sim
