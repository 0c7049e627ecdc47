/*
 * Makes a backend with the given factory and runs the main dialog on it until that closes.
 */
#include "control/UpdateFirmwareApp.h"

#include "qt/UpdateFirmwareDlg.h"

namespace tarnwick {

CUpdateFirmwareApp::CUpdateFirmwareApp(BackendFactory makeBackend)
    : m_MakeBackend(std::move(makeBackend)) {}

bool CUpdateFirmwareApp::InitInstance() {
    const std::unique_ptr<HidBackend> backend = m_MakeBackend();
    {
        // Must end before the backend, which its controller was given by reference.
        CUpdateFirmwareDlg dlg(*backend);
        dlg.exec();
    }
    return false;
}

}  // namespace tarnwick
