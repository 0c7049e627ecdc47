// tarnwick-updater-demo.exe: the Windows program over a simulated accessory, plugged in at start
// with firmware V0.95 and paced like a real one, for a look at the program without the hardware.
#include <windows.h>

#include "DemoBackend.h"
#include "control/Language.h"
#include "win32/UpdateFirmwareDlg.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    tarnwick::UseSystemLanguage();
    const auto backend = tarnwick::demo::MakeDemoBackend();
    tarnwick::CUpdateFirmwareDlg dlg(*backend);
    dlg.DoModal();
    return 0;
}
