// tarnwick-updater-demo.exe: the Windows program over a simulated accessory, plugged in at start
// with firmware V0.95 and paced like a real one, for a look at the program without the hardware.
#include <windows.h>

#include "DemoBackend.h"
#include "control/UpdateFirmwareApp.h"

namespace {

tarnwick::CUpdateFirmwareApp theApp(tarnwick::demo::MakeDemoBackend);

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    theApp.InitInstance();
    return 0;
}
