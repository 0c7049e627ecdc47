// tarnwick-updater-demo: the program's dialog over a simulated accessory, plugged in at start
// with firmware V0.95 and paced like a real one, for a look at the program without the hardware.
#include <QApplication>

#include "DemoBackend.h"
#include "control/UpdateFirmwareApp.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnwick-updater-demo"));
    tarnwick::CUpdateFirmwareApp app(tarnwick::demo::MakeDemoBackend);
    app.InitInstance();
    return 0;
}
