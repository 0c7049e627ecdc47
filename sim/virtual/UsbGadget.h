// One HID device on the kernel's real USB stack: a USB gadget made through configfs with one HID
// function, plugged into a free dummy_hcd controller. The kernel enumerates it as it would the
// real accessory (usbcore, usbhid, hid-generic, hidraw); its reports come and go through the
// gadget's /dev/hidgN, and an unplug unbinds the gadget: a USB disconnect.
// Needs the modules libcomposite, usb_f_hid, dummy_hcd and usbhid, and configfs mounted.
#pragma once

#include <chrono>
#include <deque>
#include <string>

#include "sim/virtual/VirtualDevice.h"

namespace tarnwick::sim {

class UsbGadget : public VirtualDevice {
  public:
    // Makes the gadget (a full-speed device with one interface) and plugs it into the first
    // dummy_hcd controller that no other gadget holds. Throws std::system_error when configfs
    // refuses it or no controller is free.
    explicit UsbGadget(const DeviceIdentity& identity,
                       std::span<const std::uint8_t> descriptor = VendorReportDescriptor());
    ~UsbGadget() override;
    UsbGadget(const UsbGadget&) = delete;
    UsbGadget& operator=(const UsbGadget&) = delete;

    // Waits until the host has enumerated the device and made its hidraw node; false when that
    // took longer than limit.
    bool WaitEnumerated(std::chrono::milliseconds limit);
    std::string Hidraw() const { return m_Hidraw; }
    // The speed the host enumerated it at, in Mb/s as usbcore says it ("12" for full speed).
    std::string Speed() const { return m_Speed; }

    int Fd() const override { return m_Fd; }
    bool Waiting() const override { return !m_Waiting.empty(); }
    void Flush() override;
    std::optional<DeviceEvent> NextEvent() override;
    bool SendInput(std::span<const std::uint8_t> report) override;
    void Unplug() override;
    std::string Phys() const override { return m_Phys; }

  private:
    // Writes the waiting input reports; false when the gadget refused one.
    bool Send();

    std::string m_Dir;   // the gadget's folder in configfs
    std::string m_Phys;  // HID_PHYS that the host gives it on its controller
    std::string m_Hidraw;
    std::string m_Speed;
    int m_Fd = -1;  // /dev/hidgN, not blocking
    bool m_Bound = false;
    std::deque<std::vector<std::uint8_t>> m_Waiting;  // input reports the gadget has not taken yet
};

// Removes the gadgets that virtual accessories left behind when they were killed (their process
// is gone), so that their controllers are free again.
void RemoveStaleGadgets();

}  // namespace tarnwick::sim
