// The display scale of a window, for what the dialog manager does not scale itself: icons and
// anything measured in pixels. The program is per-monitor DPI aware (its manifest), so Windows
// does not stretch its windows: at 150 % a window's DPI is 144, and its icons must be loaded at
// the sizes for 144 dpi. Works back to Windows 7, where the per-window functions are missing and
// the system's DPI stands in.
#pragma once

#include <windows.h>

namespace tarnwick {

// The DPI of the window's monitor as the window sees it (96 at 100 %).
UINT DpiOf(HWND window);

// A system metric (SM_CXICON, SM_CXSMICON, ...) at that DPI.
int SystemMetricForDpi(int index, UINT dpi);

// The program's icon (resource 128), large and small, at the sizes for one DPI. Owns them.
class ScaledIcons {
  public:
    ScaledIcons() = default;
    ~ScaledIcons();
    ScaledIcons(const ScaledIcons&) = delete;
    ScaledIcons& operator=(const ScaledIcons&) = delete;

    // Loads both for dpi, from the best size in the icon resource, and gives them to window (when
    // not null) as its large and small icons (WM_SETICON); then releases the previous ones.
    // Returns false when the icon could not be loaded, and keeps the previous ones.
    bool Load(UINT dpi, HWND window = nullptr);

    HICON Big() const { return m_hBig; }      // Alt+Tab, the minimised window, the About box
    HICON Small() const { return m_hSmall; }  // title bar, taskbar

  private:
    HICON m_hBig = nullptr;
    HICON m_hSmall = nullptr;
};

// A dialog's DPI as it follows its window from monitor to monitor (WM_DPICHANGED). With
// per-monitor awareness version 2 (Windows 10 1703 and later) the dialog manager rescales the
// dialog, its controls and its font itself; with version 1 (Windows 8.1 to 10 1607) this does it:
// it moves the window to the rectangle Windows suggests and scales the controls' places and font.
class DialogDpi {
  public:
    DialogDpi() = default;
    ~DialogDpi();
    DialogDpi(const DialogDpi&) = delete;
    DialogDpi& operator=(const DialogDpi&) = delete;

    // At WM_INITDIALOG: the DPI the dialog starts at.
    void Start(HWND dialog) { m_nDpi = DpiOf(dialog); }
    UINT Dpi() const { return m_nDpi; }

    // At WM_DPICHANGED: takes the new DPI; returns true when it rescaled the dialog, false when
    // the message is left to the dialog manager (the dialog procedure returns FALSE then).
    bool OnDpiChanged(HWND dialog, WPARAM wParam, LPARAM lParam);

  private:
    UINT m_nDpi = USER_DEFAULT_SCREEN_DPI;
    HFONT m_hFont = nullptr;  // the controls' font made at the last rescale
};

}  // namespace tarnwick
