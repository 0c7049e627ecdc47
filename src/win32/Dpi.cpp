#include "win32/Dpi.h"

#include <windows.h>

#include "resource.h"

namespace tarnwick {
namespace {

// A function of a DLL that the program has loaded, or null where this Windows lacks it.
template <typename Function>
Function LoadedFunction(const wchar_t* dll, const char* name) {
    HMODULE module = GetModuleHandleW(dll);
    return module != nullptr
               ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)))
               : nullptr;
}

// The per-window DPI functions of Windows 10 (1607 and later), looked up at run time so that the
// program still starts on Windows 7 and 8.1.
template <typename Function>
Function User32Function(const char* name) {
    return LoadedFunction<Function>(L"user32.dll", name);
}

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using GetSystemMetricsForDpiFunction = int(WINAPI*)(int, UINT);
using GetWindowDpiAwarenessContextFunction = DPI_AWARENESS_CONTEXT(WINAPI*)(HWND);
// In the common controls 6 that the manifest asks for (and not in MinGW's import library).
using LoadIconWithScaleDownFunction = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
using AreDpiAwarenessContextsEqualFunction = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT,
                                                           DPI_AWARENESS_CONTEXT);

// The DPI that the whole system runs at (the primary monitor's at log-on).
UINT SystemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : USER_DEFAULT_SCREEN_DPI;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

HICON LoadAppIcon(int size) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HICON icon = nullptr;
    // Scales down from a bigger picture rather than up from a smaller one.
    static const auto loadIconWithScaleDown =
        LoadedFunction<LoadIconWithScaleDownFunction>(L"comctl32.dll", "LoadIconWithScaleDown");
    if (loadIconWithScaleDown != nullptr &&
        SUCCEEDED(
            loadIconWithScaleDown(instance, MAKEINTRESOURCEW(IDR_MAINFRAME), size, size, &icon)))
        return icon;
    return static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, size, size, 0));
}

}  // namespace

UINT DpiOf(HWND window) {
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (getDpiForWindow != nullptr && window != nullptr) {
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) return dpi;
    }
    return SystemDpi();
}

int SystemMetricForDpi(int index, UINT dpi) {
    static const auto getSystemMetricsForDpi =
        User32Function<GetSystemMetricsForDpiFunction>("GetSystemMetricsForDpi");
    if (getSystemMetricsForDpi != nullptr) return getSystemMetricsForDpi(index, dpi);
    return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(SystemDpi()));
}

ScaledIcons::~ScaledIcons() {
    if (m_hBig != nullptr) DestroyIcon(m_hBig);
    if (m_hSmall != nullptr) DestroyIcon(m_hSmall);
}

bool ScaledIcons::Load(UINT dpi, HWND window) {
    HICON big = LoadAppIcon(SystemMetricForDpi(SM_CXICON, dpi));
    HICON small = LoadAppIcon(SystemMetricForDpi(SM_CXSMICON, dpi));
    if (big == nullptr || small == nullptr) {
        if (big != nullptr) DestroyIcon(big);
        if (small != nullptr) DestroyIcon(small);
        return false;
    }
    // The window lets go of the old icons before they are destroyed.
    if (window != nullptr) {
        SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
        SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    }
    if (m_hBig != nullptr) DestroyIcon(m_hBig);
    if (m_hSmall != nullptr) DestroyIcon(m_hSmall);
    m_hBig = big;
    m_hSmall = small;
    return true;
}

namespace {

bool DialogManagerRescales(HWND window) {
    static const auto getContext =
        User32Function<GetWindowDpiAwarenessContextFunction>("GetWindowDpiAwarenessContext");
    static const auto areEqual =
        User32Function<AreDpiAwarenessContextsEqualFunction>("AreDpiAwarenessContextsEqual");
    return getContext != nullptr && areEqual != nullptr &&
           areEqual(getContext(window), DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

// Moves the dialog to the suggested rectangle and scales its controls' places and font by
// newDpi / oldDpi. The font it makes goes into *font (the previous one there is released).
void RescaleDialog(HWND dialog, UINT oldDpi, UINT newDpi, const RECT& suggested, HFONT* font) {
    const auto scale = [&](LONG value) {
        return MulDiv(value, static_cast<int>(newDpi), static_cast<int>(oldDpi));
    };
    // The controls' font (the dialog's own, or the one made at the last change), scaled.
    HFONT newFont = nullptr;
    if (HWND first = GetWindow(dialog, GW_CHILD)) {
        LOGFONTW logFont;
        auto current = reinterpret_cast<HFONT>(SendMessageW(first, WM_GETFONT, 0, 0));
        if (current != nullptr &&
            GetObjectW(current, sizeof logFont, &logFont) == static_cast<int>(sizeof logFont)) {
            logFont.lfHeight = scale(logFont.lfHeight);
            logFont.lfWidth = scale(logFont.lfWidth);
            newFont = CreateFontIndirectW(&logFont);
        }
    }
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        RECT rect;
        GetWindowRect(child, &rect);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
        const LONG left = scale(rect.left);
        const LONG top = scale(rect.top);
        SetWindowPos(child, nullptr, left, top, scale(rect.right) - left, scale(rect.bottom) - top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (newFont != nullptr)
            SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(newFont), FALSE);
    }
    SetWindowPos(dialog, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (newFont != nullptr) {
        if (*font != nullptr) DeleteObject(*font);
        *font = newFont;
    }
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

}  // namespace

DialogDpi::~DialogDpi() {
    // The controls are gone with the dialog by now.
    if (m_hFont != nullptr) DeleteObject(m_hFont);
}

bool DialogDpi::OnDpiChanged(HWND dialog, WPARAM wParam, LPARAM lParam) {
    const UINT oldDpi = m_nDpi;
    const UINT newDpi = LOWORD(wParam);
    if (newDpi == 0) return false;
    m_nDpi = newDpi;
    if (DialogManagerRescales(dialog) || oldDpi == newDpi) return false;
    RescaleDialog(dialog, oldDpi, newDpi, *reinterpret_cast<const RECT*>(lParam), &m_hFont);
    return true;
}

}  // namespace tarnwick
