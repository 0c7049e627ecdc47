/*
 * Turns calls into uhid_event records written to /dev/uhid, and the records read back from there
 * into DeviceEvents. The constructor's create record has to come first, and Unplug's destroy
 * record is the last. In between, the owner polls Fd(), takes events with NextEvent and answers
 * them with SendInput or RefuseRequest. m_Fd is the only state these share: once it is -1, each of
 * them returns without touching the kernel.
 */
#include "sim/virtual/UhidDevice.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace tarnwick::sim {
namespace {

// Cuts the text so that the closing zero always fits: 70 characters in a 64-byte field leave 63
// and the zero. N comes from the array itself, so a field's size is not repeated by the caller.
template <std::size_t N>
void CopyText(std::uint8_t (&field)[N], const std::string& text) {
    const std::size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    field[length] = 0;
}

// Writes the whole record whatever its type, and starts again when a signal interrupts the write.
// Anything but a full record counts as refused.
bool WriteEvent(int fd, const uhid_event& event) {
    ssize_t written;
    do {
        written = write(fd, &event, sizeof event);
    } while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(sizeof event);
}

}  // namespace

UhidDevice::UhidDevice(const DeviceIdentity& identity, const std::string& phys,
                       std::span<const std::uint8_t> descriptor)
    : m_Phys(phys) {
    // Not blocking, so that NextEvent can read until nothing is left and then return.
    m_Fd = open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (m_Fd < 0) throw std::system_error(errno, std::generic_category(), "open /dev/uhid");

    uhid_event event{};
    event.type = UHID_CREATE2;
    auto& create = event.u.create2;
    CopyText(create.name, identity.product);
    CopyText(create.phys, phys);
    CopyText(create.uniq, identity.serial);
    const std::size_t size = std::min(descriptor.size(), sizeof create.rd_data);
    std::memcpy(create.rd_data, descriptor.data(), size);
    create.rd_size = static_cast<std::uint16_t>(size);
    create.bus = 0x03;  // BUS_USB
    create.vendor = identity.vendorId;
    create.product = identity.productId;
    create.version = identity.version;
    create.country = 0;
    if (!WriteEvent(m_Fd, event)) {
        // The destructor does not run when a constructor throws, so the descriptor is closed here;
        // errno is saved first because close may change it.
        const int error = errno;
        close(m_Fd);
        m_Fd = -1;
        throw std::system_error(error, std::generic_category(), "UHID_CREATE2");
    }
}

UhidDevice::~UhidDevice() {
    Unplug();
}

std::optional<DeviceEvent> UhidDevice::NextEvent() {
    if (m_Fd < 0) return std::nullopt;
    uhid_event event{};
    ssize_t count;
    do {
        count = read(m_Fd, &event, sizeof event);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) return std::nullopt;

    DeviceEvent result;
    switch (event.type) {
        case UHID_START:
            result.kind = DeviceEvent::Kind::Start;
            break;
        case UHID_STOP:
            result.kind = DeviceEvent::Kind::Stop;
            break;
        case UHID_OPEN:
            result.kind = DeviceEvent::Kind::Open;
            break;
        case UHID_CLOSE:
            result.kind = DeviceEvent::Kind::Close;
            break;
        case UHID_OUTPUT: {
            result.kind = DeviceEvent::Kind::Output;
            // hidraw hands the transfer over as written, report ID byte first; a USB link carries
            // only the report, so the ID goes, as the USB HID driver drops it.
            std::size_t size = std::min<std::size_t>(event.u.output.size, UHID_DATA_MAX);
            const std::uint8_t* data = event.u.output.data;
            // A write of 65 bytes that begins with 00 gives 64 bytes of data. One that begins with
            // another value keeps all its bytes, and an empty one stays empty, as the size is
            // tested before the first byte is read.
            if (size > 0 && data[0] == 0x00) {
                ++data;
                --size;
            }
            result.data.assign(data, data + size);
            break;
        }
        case UHID_GET_REPORT:
            result.kind = DeviceEvent::Kind::GetReport;
            result.requestId = event.u.get_report.id;
            break;
        case UHID_SET_REPORT:
            result.kind = DeviceEvent::Kind::SetReport;
            result.requestId = event.u.set_report.id;
            break;
        default:
            break;
    }
    return result;
}

// A report longer than UHID_DATA_MAX is cut to that length, which is also the room in the record.
bool UhidDevice::SendInput(std::span<const std::uint8_t> report) {
    if (m_Fd < 0) return false;
    uhid_event event{};
    event.type = UHID_INPUT2;
    const std::size_t size = std::min<std::size_t>(report.size(), UHID_DATA_MAX);
    std::memcpy(event.u.input2.data, report.data(), size);
    event.u.input2.size = static_cast<std::uint16_t>(size);
    return WriteEvent(m_Fd, event);
}

// The id ties the answer to the request that the kernel is holding open. Events of other kinds
// carry no request, so nothing is written for them.
void UhidDevice::RefuseRequest(const DeviceEvent& request) {
    if (m_Fd < 0) return;
    uhid_event event{};
    if (request.kind == DeviceEvent::Kind::GetReport) {
        event.type = UHID_GET_REPORT_REPLY;
        event.u.get_report_reply.id = request.requestId;
        event.u.get_report_reply.err = EIO;
    } else if (request.kind == DeviceEvent::Kind::SetReport) {
        event.type = UHID_SET_REPORT_REPLY;
        event.u.set_report_reply.id = request.requestId;
        event.u.set_report_reply.err = EIO;
    } else {
        return;
    }
    WriteEvent(m_Fd, event);
}

// May be called again, and the destructor does so after an explicit unplug: the -1 left here makes
// the second call return at once.
void UhidDevice::Unplug() {
    if (m_Fd < 0) return;
    uhid_event event{};
    event.type = UHID_DESTROY;
    WriteEvent(m_Fd, event);
    close(m_Fd);
    m_Fd = -1;
}

}  // namespace tarnwick::sim
