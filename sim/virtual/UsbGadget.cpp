/*
 * Builds a USB gadget out of configfs folders and attributes, binds it to a dummy_hcd controller
 * and then moves reports through the function's /dev/hidgN node. The constructor does all of the
 * making, in an order that matters: folders, attributes, the function's link, the binding, the
 * node. WaitEnumerated then looks for the matching hidraw node on the host's side. Output reports
 * come from NextEvent; input reports pass through the queue m_Waiting, which SendInput fills and
 * Send empties. Unplug unbinds but leaves the folders, which the destructor removes.
 */
#include "sim/virtual/UsbGadget.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "sim/virtual/HidrawOpens.h"

namespace tarnwick::sim {
namespace {

constexpr const char* GADGETS = "/sys/kernel/config/usb_gadget";
constexpr const char* PREFIX = "tarnwick-";  // then the process id and a number
constexpr const char* CONTROLLERS = "/sys/class/udc";
constexpr const char* CONTROLLER_PREFIX = "dummy_udc.";
// Given to the gadget as its report_length. It agrees with the 64 fields of 8 bits in
// VendorReportDescriptor, and the two have to change together.
constexpr std::size_t REPORT_BYTES = 64;

std::system_error Error(int error, const std::string& what) {
    return std::system_error(error, std::generic_category(), what);
}

// Writes an attribute in one write, as configfs and sysfs want it; the error number, or 0.
int Write(const std::string& path, std::span<const std::uint8_t> bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    ssize_t written;
    do {
        written = write(fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    const int error = written < 0 ? errno : 0;
    close(fd);
    return error;
}

// Passes the text's bytes without a closing zero.
int Write(const std::string& path, const std::string& text) {
    return Write(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void Set(const std::string& path, const std::string& text) {
    if (const int error = Write(path, text)) throw Error(error, "write " + path);
}

void MakeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0) throw Error(errno, "mkdir " + path);
}

// Drops the line end that sysfs puts after a value, so that the result can go straight into a
// path. A file that cannot be read gives an empty string.
std::string Read(const std::string& path) {
    std::ifstream file(path);
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

// Four digits with leading zeros: 0x0483 for 1155. The longest result is six characters and the
// closing zero, which fits in text.
std::string Hex(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

// Unbinds a gadget and takes its folders down again, the opposite order of their making.
void Remove(const std::string& dir) {
    // Errors are ignored here and below, so this also clears a gadget that was only partly made:
    // steps for parts that do not exist simply fail. The link has to go before the folders it
    // joins, and the empty name at the end of the list stands for the gadget's own folder.
    Write(dir + "/UDC", "\n");
    unlink((dir + "/configs/c.1/hid.usb0").c_str());
    for (const char* folder : {"/configs/c.1/strings/0x409", "/configs/c.1", "/functions/hid.usb0",
                               "/strings/0x409", ""})
        rmdir((dir + folder).c_str());
}

// The controllers in number order: dummy_udc.0, dummy_udc.1, ...
std::vector<std::string> Controllers() {
    std::vector<std::string> controllers;
    for (const std::string& name : Names(CONTROLLERS))
        if (name.starts_with(CONTROLLER_PREFIX)) controllers.push_back(name);
    // Compares numbers, not text: as text, dummy_udc.10 would come before dummy_udc.2.
    const auto number = [](const std::string& name) {
        return std::atoi(name.c_str() + std::char_traits<char>::length(CONTROLLER_PREFIX));
    };
    std::sort(controllers.begin(), controllers.end(),
              [&](const auto& a, const auto& b) { return number(a) < number(b); });
    return controllers;
}

}  // namespace

void RemoveStaleGadgets() {
    for (const std::string& name : Names(GADGETS)) {
        if (!name.starts_with(PREFIX)) continue;
        // atoi stops at the dash, so tarnwick-1234-0 gives process 1234.
        const pid_t pid = std::atoi(name.c_str() + std::char_traits<char>::length(PREFIX));
        // Signal 0 sends nothing and only tells whether the process exists. An error other than
        // ESRCH, such as EPERM, means that it does, so its gadget stays. The test for a positive
        // number comes first because kill takes 0 and negative numbers as process groups.
        if (pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH)) continue;
        Remove(std::string(GADGETS) + "/" + name);
    }
}

UsbGadget::UsbGadget(const DeviceIdentity& identity, std::span<const std::uint8_t> descriptor) {
    // Counts the gadgets of this process, so that several at once get folders of their own, as in
    // tarnwick-1234-0 and tarnwick-1234-1.
    static int made = 0;
    m_Dir = std::string(GADGETS) + "/" + PREFIX + std::to_string(getpid()) + "-" +
            std::to_string(made++);
    try {
        MakeFolder(m_Dir);
        Set(m_Dir + "/idVendor", Hex(identity.vendorId));
        Set(m_Dir + "/idProduct", Hex(identity.productId));
        Set(m_Dir + "/bcdDevice", Hex(identity.version));
        Set(m_Dir + "/bcdUSB", "0x0200");
        // The real accessory is a full-speed device; dummy_hcd would otherwise offer high speed.
        Set(m_Dir + "/max_speed", "full-speed");
        MakeFolder(m_Dir + "/strings/0x409");
        Set(m_Dir + "/strings/0x409/manufacturer", identity.manufacturer);
        Set(m_Dir + "/strings/0x409/product", identity.product);
        Set(m_Dir + "/strings/0x409/serialnumber", identity.serial);
        MakeFolder(m_Dir + "/configs/c.1");
        Set(m_Dir + "/configs/c.1/MaxPower", "100");
        MakeFolder(m_Dir + "/configs/c.1/strings/0x409");
        Set(m_Dir + "/configs/c.1/strings/0x409/configuration", "HID");
        const std::string function = m_Dir + "/functions/hid.usb0";
        MakeFolder(function);
        Set(function + "/protocol", "0");
        Set(function + "/subclass", "0");
        Set(function + "/report_length", std::to_string(REPORT_BYTES));
        if (const int error = Write(function + "/report_desc", descriptor))
            throw Error(error, "write " + function + "/report_desc");
        // The link is what puts the function into the configuration. It is made after the
        // function's attributes are written and before the binding, since the host starts to
        // enumerate as soon as the gadget is bound.
        if (symlink(function.c_str(), (m_Dir + "/configs/c.1/hid.usb0").c_str()) != 0)
            throw Error(errno, "link the HID function into the configuration");

        // The first controller that no other gadget holds (each refuses a second: EBUSY).
        int refused = ENODEV;
        // EBUSY moves on to the next controller, and any other error ends the search. With no
        // controller at all the loop does not run and ENODEV stays as the reason. Binding to
        // dummy_udc.2 gives the HID_PHYS usb-dummy_hcd.2-1/input0.
        for (const std::string& controller : Controllers()) {
            refused = Write(m_Dir + "/UDC", controller);
            if (refused == 0) {
                m_Bound = true;
                // dummy_udc.N is the device side of dummy_hcd.N, whose root hub's port 1 it is.
                m_Phys =
                    "usb-dummy_hcd." + controller.substr(controller.find('.') + 1) + "-1/input0";
                break;
            }
            if (refused != EBUSY) break;
        }
        if (!m_Bound)
            throw Error(refused, refused == EBUSY ? "no free dummy_hcd controller (load dummy_hcd "
                                                    "with num= as many as plugged at once)"
                                                  : "no dummy_hcd controller to plug into");

        // The function's node: /dev/hidgN, N being the minor number of its dev attribute.
        const std::string number = Read(function + "/dev");
        // A dev attribute of 236:1 gives /dev/hidg1. If it could not be read, find gives npos,
        // adding 1 wraps to 0, and the open of plain /dev/hidg fails below.
        const std::string node = "/dev/hidg" + number.substr(number.find(':') + 1);
        m_Fd = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_Fd < 0) throw Error(errno, "open " + node);
    } catch (...) {
        // The destructor does not run after a throw in the constructor, so the folders are taken
        // down here, and the gadget is unbound if it got that far.
        Remove(m_Dir);
        throw;
    }
}

UsbGadget::~UsbGadget() {
    // Closes the node and unbinds first, so that the function is no longer in use when its folders
    // are removed.
    Unplug();
    Remove(m_Dir);
}

// Scans before it looks at the clock, so even a limit of 0 gets one scan. The node is recognised
// by the HID_PHYS that the constructor worked out from the controller. An unbound gadget returns
// false at once.
bool UsbGadget::WaitEnumerated(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (m_Bound) {
        for (const std::string& node : Names("/sys/class/hidraw")) {
            if (HidrawPhys(node) != m_Phys) continue;
            m_Hidraw = node;
            // .../dummy_hcd.N/usbM/M-1/M-1:1.0/0003:VVVV:PPPP.NNNN: the USB device two up.
            char path[PATH_MAX];
            if (realpath(("/sys/class/hidraw/" + node + "/device").c_str(), path) != nullptr) {
                std::string device = path;
                // The first cut drops the HID device's folder and the second the interface's, so
                // .../1-1/1-1:1.0/0003:0483:DF66.0001 becomes .../1-1, which holds the speed
                // attribute.
                device.resize(device.rfind('/'));
                device.resize(device.rfind('/'));
                m_Speed = Read(device + "/speed");
            }
            return true;
        }
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::optional<DeviceEvent> UsbGadget::NextEvent() {
    if (m_Fd < 0) return std::nullopt;
    // Larger than a report, so that a transfer of another length shows as it came.
    std::uint8_t buffer[4 * REPORT_BYTES];
    ssize_t count;
    do {
        count = read(m_Fd, buffer, sizeof buffer);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) return std::nullopt;
    DeviceEvent event;
    event.kind = DeviceEvent::Kind::Output;
    event.data.assign(buffer, buffer + count);
    return event;
}

// The report joins the end of the queue even when the gadget could take it now, so that it cannot
// overtake earlier ones. True may therefore mean that it is still waiting; the owner then polls
// for POLLOUT and calls Flush.
bool UsbGadget::SendInput(std::span<const std::uint8_t> report) {
    if (m_Fd < 0) return false;
    m_Waiting.emplace_back(report.begin(), report.end());
    return Send();
}

void UsbGadget::Flush() {
    Send();
}

bool UsbGadget::Send() {
    // The gadget holds one input report at a time, until the host's interrupt transfer takes it;
    // the next waits here (its write would block) until then.
    while (m_Fd >= 0 && !m_Waiting.empty()) {
        const auto& report = m_Waiting.front();
        const ssize_t written = write(m_Fd, report.data(), report.size());
        // The report stays at the front and is tried again at the next Flush or SendInput. Being
        // full is not a refusal, hence true.
        if (written < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        if (written < 0) {
            // After any other error the whole queue is dropped, so Waiting() turns false and the
            // owner stops asking for POLLOUT.
            m_Waiting.clear();
            return false;
        }
        m_Waiting.pop_front();
    }
    return m_Fd >= 0;
}

// Harmless to repeat, since both steps look at their state first. Emptying the queue matters too:
// its reports were meant for a connection that has ended.
void UsbGadget::Unplug() {
    if (m_Bound) Write(m_Dir + "/UDC", "\n");
    m_Bound = false;
    if (m_Fd >= 0) close(m_Fd);
    m_Fd = -1;
    m_Waiting.clear();
}

}  // namespace tarnwick::sim
