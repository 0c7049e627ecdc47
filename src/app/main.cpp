// tarnwick-updater: the program. It takes no command line of its own.
#include <QApplication>

#include "app/UpdateFirmwareApp.h"
#include "device/HidapiBackend.h"

namespace {

tarnwick::CUpdateFirmwareApp theApp([] { return std::make_unique<tarnwick::HidapiBackend>(); });

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnwick-updater"));
    QApplication::setDesktopFileName(QStringLiteral("tarnwick-updater"));
    theApp.InitInstance();
    return 0;
}
