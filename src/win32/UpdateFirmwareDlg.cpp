#include "win32/UpdateFirmwareDlg.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <utility>

#include "control/Language.h"
#include "control/Texts.h"
#include "resource.h"
#include "win32/AboutDlg.h"
#include "win32/WindowText.h"

namespace tarnwick {
namespace {

// A key counts as down when any bit of the high byte of its state is set.
bool IsKeyDown(int virtualKey) {
    return (static_cast<unsigned short>(GetKeyState(virtualKey)) & 0xFF00U) != 0;
}

}  // namespace

CUpdateFirmwareDlg::CUpdateFirmwareDlg(HidBackend& backend, HWND parent, ControllerTiming timing)
    : m_hParent(parent),
      m_hIcon(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))),
      m_Controller(backend, *this, timing) {}

CUpdateFirmwareDlg::~CUpdateFirmwareDlg() {
    // The monitor reports to this view until it ends.
    m_Controller.Stop();
}

INT_PTR CUpdateFirmwareDlg::DoModal() {
    // The progress bar's window class comes from the common controls.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    return DialogBoxParamW(GetModuleHandleA(nullptr), MAKEINTRESOURCEW(IDD_UPDATEFIRMWARE_DIALOG),
                           m_hParent, &CUpdateFirmwareDlg::DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CUpdateFirmwareDlg::DialogProc(HWND hWnd, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
    CUpdateFirmwareDlg* dialog = nullptr;
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<CUpdateFirmwareDlg*>(lParam);
        SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        dialog->m_hWnd = hWnd;
    } else {
        dialog = reinterpret_cast<CUpdateFirmwareDlg*>(GetWindowLongPtrW(hWnd, DWLP_USER));
    }
    // Messages sent while the dialog is being created, before WM_INITDIALOG, get the default.
    if (dialog == nullptr) return FALSE;
    return dialog->OnMessage(message, wParam, lParam);
}

INT_PTR CUpdateFirmwareDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // A handled message returns TRUE, with its result, where it has one, in DWLP_MSGRESULT.
    const auto handled = [this](LRESULT result = 0) {
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
        return TRUE;
    };
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_SYSCOMMAND:
            return OnSysCommand(static_cast<UINT>(wParam)) ? handled() : FALSE;
        case WM_PAINT:
            return OnPaint() ? handled() : FALSE;
        case WM_QUERYDRAGICON:
            // One of the messages whose result a dialog procedure returns itself.
            return reinterpret_cast<INT_PTR>(OnQueryDragIcon());
        case WM_SETCURSOR:
            return OnSetCursor() ? handled(TRUE) : FALSE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_BUTTON_UPDATE:
                    if (HIWORD(wParam) != BN_CLICKED) return FALSE;
                    OnBnClickedUpdate();
                    return handled();
                case IDCANCEL:
                    // Esc and the close box.
                    OnClose();
                    return handled();
                default:
                    // IDOK (Enter in a field) does not close the updater.
                    return FALSE;
            }
        case WM_CLOSE:
            OnClose();
            return handled();
        case WM_DESTROY:
            OnDestroy();
            return FALSE;
        case WM_DPICHANGED:
            return OnDpiChanged(wParam, lParam) ? handled() : FALSE;
        case WM_RUN_POSTED:
            m_Posted.RunAll();
            return handled();
        default:
            return FALSE;
    }
}

BOOL CUpdateFirmwareDlg::OnInitDialog() {
    m_editDevice = GetDlgItem(m_hWnd, IDC_EDIT_DEVICE);
    m_editDeviceVersion = GetDlgItem(m_hWnd, IDC_EDIT_DEVICE_VERSION);
    m_editFileVersion = GetDlgItem(m_hWnd, IDC_EDIT_FILE_VERSION);
    m_progress = GetDlgItem(m_hWnd, IDC_PROGRESS);
    m_buttonUpdate = GetDlgItem(m_hWnd, IDC_BUTTON_UPDATE);
    // The caption and the labels in the user's language.
    SetText(m_hWnd, WindowCaption());
    TranslateControls(m_hWnd);

    // The About entry at the end of the system menu.
    if (HMENU sysMenu = GetSystemMenu(m_hWnd, FALSE)) {
        wchar_t about[64] = {};
        if (LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX, about, 64) > 0) {
            AppendMenuW(sysMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(sysMenu, MF_STRING, IDM_ABOUTBOX,
                        Utf16(Translate(Utf8(about).c_str())).c_str());
        }
    }

    // The icons at the sizes for the window's DPI (the title bar's, the taskbar's, Alt+Tab's).
    m_Dpi.Start(m_hWnd);
    if (!m_Icons.Load(m_Dpi.Dpi(), m_hWnd)) {
        SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
        SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    }

    SendMessageW(m_progress, PBM_SETRANGE, 0, MAKELPARAM(0, ProgressSteps(Verb::Install)));
    SendMessageW(m_progress, PBM_SETSTEP, 1, 0);
    SendMessageW(m_progress, PBM_SETPOS, 0, 0);

    // Shows the empty Device fields and the release's version, and starts the monitor.
    m_Controller.Start();
    return TRUE;
}

bool CUpdateFirmwareDlg::OnSysCommand(UINT nID) {
    if ((nID & 0xFFF0) != IDM_ABOUTBOX) return false;
    CAboutDlg dlgAbout(m_hWnd);
    dlgAbout.DoModal();
    return true;
}

bool CUpdateFirmwareDlg::OnPaint() {
    if (!IsIconic(m_hWnd)) return false;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    // The icon, centred in the client rectangle, at the size for the window's DPI.
    HICON icon = m_Icons.Big() != nullptr ? m_Icons.Big() : m_hIcon;
    const int cxIcon = SystemMetricForDpi(SM_CXICON, m_Dpi.Dpi());
    const int cyIcon = SystemMetricForDpi(SM_CYICON, m_Dpi.Dpi());
    RECT rect;
    GetClientRect(m_hWnd, &rect);
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    DrawIconEx(dc, x, y, icon, cxIcon, cyIcon, 0, nullptr, DI_NORMAL);
    EndPaint(m_hWnd, &paint);
    return true;
}

HCURSOR CUpdateFirmwareDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_Icons.Big() != nullptr ? m_Icons.Big() : m_hIcon);
}

void CUpdateFirmwareDlg::OnBnClickedUpdate() {
    // Shift held at the click installs the release over the same or a newer version.
    const bool shift = IsKeyDown(VK_LSHIFT) || IsKeyDown(VK_RSHIFT);
    m_Controller.Click(shift);
}

void CUpdateFirmwareDlg::OnClose() {
    // The monitor ends before the dialog does.
    m_Controller.Stop();
    EndDialog(m_hWnd, IDCANCEL);
}

void CUpdateFirmwareDlg::OnDestroy() {
    m_Posted.Close();
}

bool CUpdateFirmwareDlg::OnSetCursor() {
    if (!m_bWaiting) return false;
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
    return true;
}

bool CUpdateFirmwareDlg::OnDpiChanged(WPARAM wParam, LPARAM lParam) {
    // The window moved to a monitor of another scale: its icons at the new sizes; the layout and
    // font as the dialog manager or DialogDpi rescale them.
    const bool rescaled = m_Dpi.OnDpiChanged(m_hWnd, wParam, lParam);
    m_Icons.Load(m_Dpi.Dpi(), m_hWnd);
    return rescaled;
}

void CUpdateFirmwareDlg::ShowState(const UpdaterState& state) {
    const UpdaterState* shown = m_Shown ? &*m_Shown : nullptr;
    if (!shown || shown->deviceText != state.deviceText) SetText(m_editDevice, state.deviceText);
    if (!shown || shown->deviceVersionText != state.deviceVersionText)
        SetText(m_editDeviceVersion, state.deviceVersionText);
    if (!shown || shown->fileVersionText != state.fileVersionText)
        SetText(m_editFileVersion, state.fileVersionText);
    if (!shown || shown->updateEnabled != state.updateEnabled)
        EnableWindow(m_buttonUpdate, state.updateEnabled ? TRUE : FALSE);
    if (!shown || shown->progress != state.progress) {
        if (shown && state.progress == shown->progress + 1)
            SendMessageW(m_progress, PBM_STEPIT, 0, 0);
        else
            SendMessageW(m_progress, PBM_SETPOS, static_cast<WPARAM>(state.progress), 0);
    }
    m_Shown = state;
    // An update holds this thread: paint the changes now rather than when it ends.
    RedrawWindow(m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void CUpdateFirmwareDlg::ShowMessage(const std::string& text, const std::string& caption) {
    MessageBoxW(m_hWnd, Utf16(text).c_str(), Utf16(caption).c_str(), MB_OK);
}

// The controller counts the waits: a begin always comes with its end, and never twice in a row.
void CUpdateFirmwareDlg::BeginWaiting() {
    m_bWaiting = true;
    m_hCursorBeforeWait = SetCursor(LoadCursor(nullptr, IDC_WAIT));
}

void CUpdateFirmwareDlg::EndWaiting() {
    SetCursor(m_hCursorBeforeWait != nullptr ? m_hCursorBeforeWait
                                             : LoadCursor(nullptr, IDC_ARROW));
    m_hCursorBeforeWait = nullptr;
    m_bWaiting = false;
}

void CUpdateFirmwareDlg::HandlePendingInput() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Leave it for the loop that owns this thread.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (m_hWnd != nullptr && IsWindow(m_hWnd) && IsDialogMessageW(m_hWnd, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void CUpdateFirmwareDlg::Post(std::function<void()> task) {
    // Never waits for the dialog's thread, which may itself be waiting for the caller. The monitor
    // starts after WM_INITDIALOG has set m_hWnd, and is stopped before the window goes.
    if (m_Posted.Push(std::move(task))) PostMessageW(m_hWnd, WM_RUN_POSTED, 0, 0);
}

}  // namespace tarnwick
