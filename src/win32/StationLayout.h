// Where the station window's controls go: each one sized from its text's extent in the window's
// font, as it is now (so that a longer text, another language or another display scale moves the
// others along), the list taking what is left of the client area.
#pragma once

#include <windows.h>

#include <string>

namespace tarnwick {

// A length in dialog units, in pixels of the font that control uses (its size follows the DPI).
class FontUnits {
  public:
    explicit FontUnits(HWND control);
    int X(int dialogUnits) const { return MulDiv(dialogUnits, m_BaseX, 4); }
    int Y(int dialogUnits) const { return MulDiv(dialogUnits, m_BaseY, 8); }

  private:
    int m_BaseX = 6;
    int m_BaseY = 13;
};

// The width and height of text on one line in control's font.
SIZE TextExtent(HWND control, const std::wstring& text);
// A control's text.
std::wstring WindowText(HWND control);

// Places the controls of the station window (IDD_STATION) for its client area's size and dpi, and
// returns the least client size at which they all fit.
SIZE PlaceStationControls(HWND window, UINT dpi);

}  // namespace tarnwick
