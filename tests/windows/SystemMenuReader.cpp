// tarnwick-system-menu-reader.dll: reads a window's system menu from inside its process, for the
// dialog probe (tests/windows/DialogProbe.cpp, `sysmenu`). A menu belongs to its process: wine
// answers no other process about it. The probe sets ReadSystemMenu as a message hook on the
// window's thread, which loads this library there, and posts the window the message
// "TarnwickReadSystemMenu" with its process ID; the hook writes the menu's entries into the probe's
// shared memory "TarnwickSystemMenu-ID" (a DWORD byte count, then "ID TEXT\n" lines in UTF-8) and
// signals its event "TarnwickSystemMenuRead-ID" (several probes may ask at once).
#include <windows.h>

#include <algorithm>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(length - 1));
    return narrow;
}

// probe: the asking probe's process ID, which names its shared memory and event.
void WriteSystemMenu(HWND window, DWORD probe) {
    std::string lines;
    HMENU menu = GetSystemMenu(window, FALSE);
    const int count = menu != nullptr ? GetMenuItemCount(menu) : 0;
    for (int at = 0; at < count; ++at) {
        wchar_t text[256] = {};
        if (GetMenuStringW(menu, static_cast<UINT>(at), text, 256, MF_BYPOSITION) > 0)
            lines += std::to_string(GetMenuItemID(menu, at)) + " " + Utf8(text) + "\n";
    }
    const std::wstring asker = std::to_wstring(probe);
    HANDLE memory =
        OpenFileMappingW(FILE_MAP_WRITE, FALSE, (L"Local\\TarnwickSystemMenu-" + asker).c_str());
    HANDLE read =
        OpenEventW(EVENT_MODIFY_STATE, FALSE, (L"Local\\TarnwickSystemMenuRead-" + asker).c_str());
    if (memory != nullptr && read != nullptr) {
        if (auto* view = static_cast<char*>(MapViewOfFile(memory, FILE_MAP_WRITE, 0, 0, 0))) {
            const DWORD size = static_cast<DWORD>(std::min<std::size_t>(lines.size(), 60000));
            CopyMemory(view + sizeof size, lines.data(), size);
            CopyMemory(view, &size, sizeof size);
            UnmapViewOfFile(view);
            SetEvent(read);
        }
    }
    if (read != nullptr) CloseHandle(read);
    if (memory != nullptr) CloseHandle(memory);
}

}  // namespace

// A WH_GETMESSAGE hook: on the message "TarnwickReadSystemMenu" taken from the queue, writes the
// system menu of the window it was posted to for the probe whose process ID it carries.
extern "C" __declspec(dllexport) LRESULT CALLBACK
    ReadSystemMenu(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT ask = RegisterWindowMessageW(L"TarnwickReadSystemMenu");
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        const auto* message = reinterpret_cast<const MSG*>(lParam);
        if (message->message == ask && message->hwnd != nullptr)
            WriteSystemMenu(message->hwnd, static_cast<DWORD>(message->wParam));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
