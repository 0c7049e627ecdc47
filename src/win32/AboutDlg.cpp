#include "win32/AboutDlg.h"

#include "control/Language.h"
#include "control/Texts.h"
#include "resource.h"
#include "win32/WindowText.h"

namespace tarnwick {

CAboutDlg::CAboutDlg(HWND parent) : m_hParent(parent) {}

INT_PTR CAboutDlg::DoModal() {
    return DialogBoxParamW(GetModuleHandleA(nullptr), MAKEINTRESOURCEW(IDD_ABOUTBOX), m_hParent,
                           &CAboutDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CAboutDlg::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
    auto* box = reinterpret_cast<CAboutDlg*>(GetWindowLongPtrW(hWnd, DWLP_USER));
    // Messages sent while the box is being created, before WM_INITDIALOG, get the default.
    return box != nullptr ? box->OnMessage(hWnd, message, wParam, lParam) : FALSE;
}

INT_PTR CAboutDlg::OnMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            // The caption and the button in the user's language; the template's first control is
            // the text: the program's own wording goes in.
            SetText(hWnd, Translate("About"));
            TranslateControls(hWnd);
            if (HWND text = GetWindow(hWnd, GW_CHILD)) SetText(text, AboutText());
            m_Dpi.Start(hWnd);
            ShowIcon(hWnd);
            return TRUE;
        case WM_DPICHANGED: {
            const bool rescaled = m_Dpi.OnDpiChanged(hWnd, wParam, lParam);
            ShowIcon(hWnd);
            if (!rescaled) return FALSE;
            SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, 0);
            return TRUE;
        }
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

void CAboutDlg::ShowIcon(HWND hWnd) {
    // The template's icon control, which the dialog manager filled at the system's icon size.
    HWND control = nullptr;
    for (HWND child = GetWindow(hWnd, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        char className[16] = {};
        GetClassNameA(child, className, sizeof className);
        if (lstrcmpiA(className, "Static") == 0 &&
            (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            control = child;
    }
    if (control == nullptr || !m_Icons.Load(m_Dpi.Dpi())) return;
    // The control takes the icon's size; it does not own the icon, which m_Icons keeps.
    SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(m_Icons.Big()), 0);
}

}  // namespace tarnwick
