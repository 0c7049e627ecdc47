#include "control/UpdateFirmwareApp.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "win32/UpdateFirmwareDlg.h"

namespace tarnwick {

CUpdateFirmwareApp::CUpdateFirmwareApp(BackendFactory makeBackend)
    : m_MakeBackend(std::move(makeBackend)) {}

bool CUpdateFirmwareApp::InitInstance() {
    // The progress bar's window class comes from the common controls.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    const std::unique_ptr<HidBackend> backend = m_MakeBackend();
    {
        CUpdateFirmwareDlg dlg(*backend);
        dlg.DoModal();
    }
    return false;  // the dialog has closed: the program ends
}

}  // namespace tarnwick
