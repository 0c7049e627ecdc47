/*
 * Turns inotify's raw events on /dev into one change when a node goes from closed to open and one
 * when it goes back. The constructor sets up the watch; Take, to be called when Fd() is readable,
 * drains the events and keeps each node's count of opens from one call to the next. HidrawPhys
 * ties a node's name to its device through sysfs.
 */
#include "sim/virtual/HidrawOpens.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <system_error>

namespace tarnwick::sim {

std::string HidrawPhys(const std::string& node) {
    std::ifstream uevent("/sys/class/hidraw/" + node + "/device/uevent");
    for (std::string line; std::getline(uevent, line);)
        if (line.starts_with("HID_PHYS=")) return line.substr(9);
    return {};
}

HidrawOpens::HidrawOpens() {
    m_Fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_Fd < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
    // A folder's watch reports the opens and closes of the files in it.
    if (inotify_add_watch(m_Fd, "/dev", IN_OPEN | IN_CLOSE) < 0) {
        const int error = errno;
        close(m_Fd);
        throw std::system_error(error, std::generic_category(), "inotify_add_watch /dev");
    }
}

HidrawOpens::~HidrawOpens() {
    close(m_Fd);
}

// Two opens and two closes of hidraw3 take its count through 1, 2, 1, 0 and give two changes: open
// at the first step, closed at the last. A close at count 0 belongs to an open from before the
// watch and gives none.
std::vector<HidrawOpens::Change> HidrawOpens::Take() {
    std::vector<Change> changes;
    alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t count = read(m_Fd, buffer, sizeof buffer);
        if (count <= 0) break;
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events differ in length, so the step is taken here, before the continue below can
            // skip it.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const std::string name = event->len > 0 ? event->name : "";
            if (!name.starts_with("hidraw")) continue;
            Node& node = m_Nodes[name];
            if (event->mask & IN_OPEN) {
                if (node.opens++ == 0) {
                    // Looked up at the first open: at the last close the node may be gone.
                    node.phys = HidrawPhys(name);
                    changes.push_back({true, node.phys});
                }
            } else if ((event->mask & IN_CLOSE) && node.opens > 0 && --node.opens == 0) {
                changes.push_back({false, node.phys});
            }
        }
    }
    return changes;
}

}  // namespace tarnwick::sim
