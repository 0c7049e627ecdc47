// tarnwick-updater.exe: the Windows program, on the program's own Windows HID backend.
#include <windows.h>

#include <memory>

#include "control/UpdateFirmwareApp.h"
#include "device/WindowsHidBackend.h"

namespace {

tarnwick::CUpdateFirmwareApp theApp([] { return std::make_unique<tarnwick::WindowsHidBackend>(); });

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    theApp.InitInstance();
    return 0;
}
