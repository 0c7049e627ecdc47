#include "win32/AboutDlg.h"

#include "control/Texts.h"
#include "resource.h"

namespace tarnwick {

CAboutDlg::CAboutDlg(HWND parent) : m_hParent(parent) {}

INT_PTR CAboutDlg::DoModal() {
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_ABOUTBOX), m_hParent,
                           &CAboutDlg::DialogProc, 0);
}

INT_PTR CALLBACK CAboutDlg::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            // The template's first control is the text: the program's own wording goes in.
            if (HWND text = GetWindow(hWnd, GW_CHILD)) SetWindowTextA(text, AboutText().c_str());
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(hWnd, LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        case WM_CLOSE:
            EndDialog(hWnd, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace tarnwick
