// One HID device made through the kernel's /dev/uhid: the kernel's HID core sees it as plugged in
// for as long as this object lives (or until Unplug()) and hands its reports over to hidraw, with
// no USB stack under it. For a kernel without the USB gadget modules that UsbGadget needs.
#pragma once

#include "sim/virtual/VirtualDevice.h"

namespace tarnwick::sim {

class UhidDevice : public VirtualDevice {
  public:
    // Opens /dev/uhid and creates the device (UHID_CREATE2, bus USB) at phys. Throws
    // std::system_error when /dev/uhid cannot be opened or refuses the device.
    UhidDevice(const DeviceIdentity& identity, const std::string& phys,
               std::span<const std::uint8_t> descriptor = VendorReportDescriptor());
    ~UhidDevice() override;
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    int Fd() const override { return m_Fd; }
    // The kernel's events: start, stop, the first open and last close, output reports.
    std::optional<DeviceEvent> NextEvent() override;
    bool SendInput(std::span<const std::uint8_t> report) override;
    // Answers with an I/O error: the kernel waits for an answer otherwise.
    void RefuseRequest(const DeviceEvent& request) override;
    // UHID_DESTROY.
    void Unplug() override;
    std::string Phys() const override { return m_Phys; }

  private:
    int m_Fd = -1;
    std::string m_Phys;
};

}  // namespace tarnwick::sim
