// The About box (template 100): the program's icon, name and version, and the maker's notice.
#pragma once

#include <windows.h>

namespace tarnwick {

class CAboutDlg {
  public:
    explicit CAboutDlg(HWND parent = nullptr);

    // Runs the box modally until OK, Esc or its close box.
    INT_PTR DoModal();

  private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hParent;
};

}  // namespace tarnwick
