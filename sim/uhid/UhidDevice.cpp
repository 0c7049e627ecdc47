/*
 * Creates a virtual HID device through the Linux uhid interface and exchanges events with the
 * kernel. The constructor opens /dev/uhid and registers the device; after that the caller fetches
 * kernel events with NextEvent, sends input reports with SendInput and turns down feature requests
 * with RefuseRequest. All of them share one file descriptor, which is -1 once the device is
 * destroyed and makes the later calls do nothing.
 */
#include "sim/uhid/UhidDevice.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace tarnwick::sim {
namespace {

// Declares no report IDs, so input and output reports are 64 plain bytes each (64 fields of 8
// bits).
constexpr std::uint8_t REPORT_DESCRIPTOR[] = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor Defined 0xFF00)
    0x09, 0x01,        // Usage (0x01)
    0xA1, 0x01,        // Collection (Application)
    0x09, 0x02,        //   Usage (0x02)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x40,        //   Report Count (64)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x09, 0x03,        //   Usage (0x03)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x40,        //   Report Count (64)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};

// Cuts the text to leave room for the terminating zero: a 64-byte field holds at most 63
// characters.
template <std::size_t N>
void CopyText(std::uint8_t (&field)[N], const std::string& text) {
    const std::size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    field[length] = 0;
}

// The kernel takes one event per write call, so a short write is a failure and is not continued;
// only an interrupted call is repeated.
bool WriteEvent(int fd, const uhid_event& event) {
    ssize_t written;
    do {
        written = write(fd, &event, sizeof event);
    } while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(sizeof event);
}

}  // namespace

std::span<const std::uint8_t> VendorReportDescriptor() {
    return REPORT_DESCRIPTOR;
}

UhidDevice::UhidDevice(const UhidIdentity& identity, std::span<const std::uint8_t> descriptor) {
    // O_NONBLOCK lets NextEvent return when nothing is pending. O_CLOEXEC keeps the descriptor out
    // of programs started by this process, where it could hold the device open.
    m_Fd = open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (m_Fd < 0) throw std::system_error(errno, std::generic_category(), "open /dev/uhid");

    uhid_event event{};
    event.type = UHID_CREATE2;
    auto& create = event.u.create2;
    CopyText(create.name, identity.name);
    CopyText(create.phys, identity.phys);
    CopyText(create.uniq, identity.uniq);
    // The descriptor travels inside the create event, so its length is limited to the space there.
    const std::size_t size = std::min(descriptor.size(), sizeof create.rd_data);
    std::memcpy(create.rd_data, descriptor.data(), size);
    create.rd_size = static_cast<std::uint16_t>(size);
    create.bus = 0x03;  // BUS_USB
    create.vendor = identity.vendorId;
    create.product = identity.productId;
    create.version = identity.version;
    create.country = 0;
    if (!WriteEvent(m_Fd, event)) {
        // The destructor does not run when a constructor throws, so the descriptor is closed here.
        // errno is saved first because close may change it.
        const int error = errno;
        close(m_Fd);
        m_Fd = -1;
        throw std::system_error(error, std::generic_category(), "UHID_CREATE2");
    }
}

UhidDevice::~UhidDevice() {
    Destroy();
}

// Returns nothing when no event is waiting, and also when the read fails or the device is
// destroyed; the caller cannot tell these apart.
std::optional<UhidEvent> UhidDevice::NextEvent() {
    if (m_Fd < 0) return std::nullopt;
    uhid_event event{};
    ssize_t count;
    do {
        count = read(m_Fd, &event, sizeof event);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) return std::nullopt;

    UhidEvent result;
    switch (event.type) {
        case UHID_START:
            result.kind = UhidEvent::Kind::Start;
            break;
        case UHID_STOP:
            result.kind = UhidEvent::Kind::Stop;
            break;
        case UHID_OPEN:
            result.kind = UhidEvent::Kind::Open;
            break;
        case UHID_CLOSE:
            result.kind = UhidEvent::Kind::Close;
            break;
        case UHID_OUTPUT: {
            result.kind = UhidEvent::Kind::Output;
            // Limits the reported size to the event's buffer so that the copy cannot run past it.
            const std::size_t size = std::min<std::size_t>(event.u.output.size, UHID_DATA_MAX);
            result.data.assign(event.u.output.data, event.u.output.data + size);
            break;
        }
        case UHID_GET_REPORT:
            result.kind = UhidEvent::Kind::GetReport;
            // The process that asked is held up in the kernel until a reply with this id arrives
            // or the kernel gives up, so the id must come back through RefuseRequest.
            result.requestId = event.u.get_report.id;
            break;
        case UHID_SET_REPORT:
            result.kind = UhidEvent::Kind::SetReport;
            result.requestId = event.u.set_report.id;
            break;
        // An event of another type still yields a result, so a loop that reads until nothing is
        // returned goes on to the events behind it.
        default:
            break;
    }
    return result;
}

// Cuts a report longer than UHID_DATA_MAX. True means the kernel accepted the event, not that a
// program has read the report.
bool UhidDevice::SendInput(std::span<const std::uint8_t> report) {
    if (m_Fd < 0) return false;
    uhid_event event{};
    event.type = UHID_INPUT2;
    const std::size_t size = std::min<std::size_t>(report.size(), UHID_DATA_MAX);
    std::memcpy(event.u.input2.data, report.data(), size);
    event.u.input2.size = static_cast<std::uint16_t>(size);
    return WriteEvent(m_Fd, event);
}

// Answers with EIO so the requester fails at once instead of waiting for a timeout. Events of
// other kinds expect no answer and are ignored.
void UhidDevice::RefuseRequest(const UhidEvent& request) {
    if (m_Fd < 0) return;
    uhid_event event{};
    if (request.kind == UhidEvent::Kind::GetReport) {
        event.type = UHID_GET_REPORT_REPLY;
        event.u.get_report_reply.id = request.requestId;
        event.u.get_report_reply.err = EIO;
    } else if (request.kind == UhidEvent::Kind::SetReport) {
        event.type = UHID_SET_REPORT_REPLY;
        event.u.set_report_reply.id = request.requestId;
        event.u.set_report_reply.err = EIO;
    } else {
        return;
    }
    WriteEvent(m_Fd, event);
}

// Can be called more than once: the first call sets m_Fd to -1, and the destructor's call then
// returns early. The write's result is not needed, since closing the descriptor also removes the
// device.
void UhidDevice::Destroy() {
    if (m_Fd < 0) return;
    uhid_event event{};
    event.type = UHID_DESTROY;
    WriteEvent(m_Fd, event);
    close(m_Fd);
    m_Fd = -1;
}

}  // namespace tarnwick::sim
