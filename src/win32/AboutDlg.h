// The About box (template 100): the program's icon, name and version, and the maker's notice.
#pragma once

#include <windows.h>

#include "win32/Dpi.h"

namespace tarnwick {

class CAboutDlg {
  public:
    explicit CAboutDlg(HWND parent = nullptr);

    // Runs the box modally until OK, Esc or its close box.
    INT_PTR DoModal();

  private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The icon control shows the icon at the size for the box's DPI.
    void ShowIcon(HWND hWnd);

    HWND m_hParent;
    ScaledIcons m_Icons;
    DialogDpi m_Dpi;
};

}  // namespace tarnwick
