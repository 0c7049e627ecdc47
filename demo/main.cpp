// tarnwick-updater-demo: the program's dialog over a simulated accessory, plugged in at start
// with firmware V0.95 and paced like a real one, for a look at the program without the hardware.
#include <QApplication>

#include "DemoBackend.h"
#include "control/Language.h"
#include "qt/UpdateFirmwareDlg.h"

int main(int argc, char* argv[]) {
    tarnwick::UseSystemLanguage();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnwick-updater-demo"));
    const auto backend = tarnwick::demo::MakeDemoBackend();
    tarnwick::CUpdateFirmwareDlg dlg(*backend);
    dlg.exec();
    return 0;
}
