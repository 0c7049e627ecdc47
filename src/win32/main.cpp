// tarnwick-updater.exe: the Windows program, on the program's own Windows HID backend. It runs
// the main dialog modally, and ends when the dialog closes.
#include <windows.h>

#include "control/Language.h"
#include "device/WindowsHidBackend.h"
#include "win32/UpdateFirmwareDlg.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    tarnwick::UseSystemLanguage();
    tarnwick::WindowsHidBackend backend;
    tarnwick::CUpdateFirmwareDlg dlg(backend);
    dlg.DoModal();
    return 0;
}
