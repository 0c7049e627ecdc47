// tarnwick-updater.exe: the Windows program, on hidapi's Windows backend.
#include <windows.h>

#include <memory>

#include "control/UpdateFirmwareApp.h"
#include "device/HidapiBackend.h"

namespace {

tarnwick::CUpdateFirmwareApp theApp([] { return std::make_unique<tarnwick::HidapiBackend>(); });

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    theApp.InitInstance();
    return 0;
}
