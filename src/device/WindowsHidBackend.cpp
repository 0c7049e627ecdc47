#include "device/WindowsHidBackend.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which they need. MinGW's hidsdi.h declares its functions without C linkage.
extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace tarnwick {
namespace {

// A write to a HID interface ends within milliseconds; one that has not ended by then never will
// (a wedged driver), and is given up rather than left to hang the program.
constexpr DWORD WRITE_TIMEOUT_MS = 3000;

class Handle {
  public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : m_Handle(handle) {}
    ~Handle() {
        if (Valid()) CloseHandle(m_Handle);
    }
    Handle(Handle&& other) noexcept
        : m_Handle(std::exchange(other.m_Handle, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&&) = delete;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool Valid() const { return m_Handle != INVALID_HANDLE_VALUE && m_Handle != nullptr; }
    HANDLE Get() const { return m_Handle; }

  private:
    HANDLE m_Handle;
};

std::wstring Wide(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

std::string Utf8(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(length - 1));
    return narrow;
}

// The interface's vendor and product ID, read through a handle with neither read nor write
// access (which Windows grants even for interfaces that the system holds, such as keyboards).
// Empty when it cannot be opened or is no HID interface; error tells which.
std::optional<std::pair<std::uint16_t, std::uint16_t>> ReadIds(const std::wstring& path,
                                                               DWORD& error) {
    const Handle query(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    if (!query.Valid()) {
        error = GetLastError();
        return std::nullopt;
    }
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(query.Get(), &attributes)) {
        error = GetLastError();
        return std::nullopt;
    }
    error = ERROR_SUCCESS;
    return std::make_pair(static_cast<std::uint16_t>(attributes.VendorID),
                          static_cast<std::uint16_t>(attributes.ProductID));
}

// Waits for an overlapped operation until limit (INFINITE: no limit); when it has not ended,
// cancels it and waits for the cancel, so that the OVERLAPPED and the buffer are free again when
// this returns. The bytes transferred, or nothing when it failed or was cancelled.
std::optional<DWORD> Finish(HANDLE device, OVERLAPPED& overlapped, DWORD limit) {
    DWORD transferred = 0;
    if (WaitForSingleObject(overlapped.hEvent, limit) != WAIT_OBJECT_0) {
        CancelIo(device);
        // An operation that ended just before the cancel keeps its result.
        if (GetOverlappedResult(device, &overlapped, &transferred, TRUE)) return transferred;
        return std::nullopt;
    }
    if (!GetOverlappedResult(device, &overlapped, &transferred, FALSE)) return std::nullopt;
    return transferred;
}

class WindowsHidDevice final : public HidDevice {
  public:
    explicit WindowsHidDevice(Handle device)
        : m_Device(std::move(device)),
          m_WriteDone(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_ReadDone(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    bool Usable() const { return m_Device.Valid() && m_WriteDone.Valid() && m_ReadDone.Valid(); }

    // The whole transfer, report ID byte first: the HID class driver takes output reports of the
    // interface's full output length and no other.
    bool Write(std::span<const std::uint8_t> transfer) override {
        OVERLAPPED overlapped{};
        overlapped.hEvent = m_WriteDone.Get();
        const DWORD length = static_cast<DWORD>(transfer.size());
        DWORD written = 0;
        if (!WriteFile(m_Device.Get(), transfer.data(), length, &written, &overlapped)) {
            if (GetLastError() != ERROR_IO_PENDING) return false;
            const auto done = Finish(m_Device.Get(), overlapped, WRITE_TIMEOUT_MS);
            if (!done) return false;
            written = *done;
        }
        return written == length;
    }

    // One input report, with its report ID byte in front (0 for the accessory, whose reports carry
    // none); report receives the bytes after it.
    int Read(std::span<std::uint8_t> report, int timeoutMs) override {
        std::array<std::uint8_t, REPORT_LENGTH> transfer{};
        OVERLAPPED overlapped{};
        overlapped.hEvent = m_ReadDone.Get();
        DWORD got = 0;
        if (!ReadFile(m_Device.Get(), transfer.data(), static_cast<DWORD>(transfer.size()), &got,
                      &overlapped)) {
            if (GetLastError() != ERROR_IO_PENDING) return -1;
            const DWORD limit = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
            const auto done = Finish(m_Device.Get(), overlapped, limit);
            if (!done) {
                // Cancelled for the time limit: nothing came. Any other failure: the interface is
                // gone or broken.
                return GetLastError() == ERROR_OPERATION_ABORTED ? 0 : -1;
            }
            got = *done;
        }
        if (got == 0) return 0;
        const std::size_t copied = std::min<std::size_t>(got - 1, report.size());
        std::copy_n(transfer.begin() + 1, copied, report.begin());
        return static_cast<int>(copied);
    }

  private:
    Handle m_Device;
    Handle m_WriteDone;
    Handle m_ReadDone;
};

}  // namespace

std::vector<std::string> WindowsHidBackend::ListInterfaces(std::uint16_t vendorId,
                                                           std::uint16_t productId) {
    std::vector<std::string> paths;
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    HDEVINFO list =
        SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (list == INVALID_HANDLE_VALUE) return paths;

    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        if (!SetupDiEnumDeviceInterfaces(list, nullptr, &hidGuid, index, &interfaceData)) break;

        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(list, &interfaceData, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
        // A buffer of DWORDs, so that the record in it is aligned.
        std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD));
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(list, &interfaceData, detail, size, nullptr, nullptr))
            continue;

        DWORD error = ERROR_SUCCESS;
        const auto ids = ReadIds(detail->DevicePath, error);
        if (!ids || ids->first != vendorId || ids->second != productId) continue;
        std::string path = Utf8(detail->DevicePath);
        if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(std::move(path));
    }
    SetupDiDestroyDeviceInfoList(list);
    return paths;
}

std::unique_ptr<HidDevice> WindowsHidBackend::Open(const std::string& path, OpenError& error) {
    error = OpenError::Failed;
    const std::wstring widePath = Wide(path);
    if (widePath.empty()) return nullptr;
    // Only the accessory is opened for reading and writing: a path named by hand that leads to
    // another device is refused before that.
    DWORD queryError = ERROR_SUCCESS;
    const auto ids = ReadIds(widePath, queryError);
    if (!ids) {
        if (queryError == ERROR_ACCESS_DENIED) error = OpenError::AccessDenied;
        return nullptr;
    }
    if (ids->first != m_VendorId || ids->second != m_ProductId) return nullptr;

    Handle device(CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr));
    if (!device.Valid()) {
        if (GetLastError() == ERROR_ACCESS_DENIED) error = OpenError::AccessDenied;
        return nullptr;
    }
    auto opened = std::make_unique<WindowsHidDevice>(std::move(device));
    if (!opened->Usable()) return nullptr;
    error = OpenError::None;
    return opened;
}

}  // namespace tarnwick
