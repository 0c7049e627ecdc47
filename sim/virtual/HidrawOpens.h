// The opens and closes of the kernel's hidraw nodes by any process, as inotify reports them on
// /dev: the first open and the last close of each node, with the HID_PHYS of its device. A USB
// device never learns that the host opened it (usbhid merely starts polling it), so the virtual
// accessory learns its USB devices' opens here, as a uhid device is told them by the kernel.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tarnwick::sim {

class HidrawOpens {
  public:
    // Watches /dev. Throws std::system_error when inotify refuses.
    HidrawOpens();
    ~HidrawOpens();
    HidrawOpens(const HidrawOpens&) = delete;
    HidrawOpens& operator=(const HidrawOpens&) = delete;

    // The descriptor to poll for changes.
    int Fd() const { return m_Fd; }

    struct Change {
        bool open = false;  // the node's first open, or else its last close
        std::string phys;   // HID_PHYS of the node's device (as at its first open)
    };
    // The changes reported since the last call, without waiting.
    std::vector<Change> Take();

  private:
    struct Node {
        int opens = 0;
        std::string phys;
    };
    int m_Fd = -1;
    std::map<std::string, Node> m_Nodes;  // by node name (hidrawN)
};

// HID_PHYS of the device of a hidraw node (hidrawN) as sysfs shows it; empty when it is gone.
std::string HidrawPhys(const std::string& node);

}  // namespace tarnwick::sim
