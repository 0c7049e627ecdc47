// tarnwick-updater-demo: the program's dialog over a simulated accessory, plugged in at start
// with firmware V0.95 and paced like a real one, for a look at the program without the hardware.
#include <QApplication>
#include <chrono>

#include "control/UpdateFirmwareApp.h"
#include "sim/SimulatedBackend.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnwick-updater-demo"));
    tarnwick::CUpdateFirmwareApp app([] {
        auto backend = std::make_unique<tarnwick::sim::SimulatedBackend>();
        const int accessory = backend->Add(tarnwick::sim::SimulatedAccessory(0x0095));
        using std::chrono::milliseconds;
        backend->SetPacing(accessory, {.perReport = milliseconds(3), .perErase = milliseconds(40)});
        return backend;
    });
    app.InitInstance();
    return 0;
}
