// tarnwick-updater-demo.exe: the Windows program over a simulated accessory, plugged in at start
// with firmware V0.95 and paced like a real one, for a look at the program without the hardware.
#include <windows.h>

#include <chrono>
#include <memory>

#include "control/UpdateFirmwareApp.h"
#include "sim/SimulatedBackend.h"

namespace {

tarnwick::CUpdateFirmwareApp theApp([] {
    auto backend = std::make_unique<tarnwick::sim::SimulatedBackend>();
    const int accessory = backend->Add(tarnwick::sim::SimulatedAccessory(0x0095));
    using std::chrono::milliseconds;
    backend->SetPacing(accessory, {.perReport = milliseconds(3), .perErase = milliseconds(40)});
    return backend;
});

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    theApp.InitInstance();
    return 0;
}
