// Writes pictures of the dialog into the build tree: at start, with an accessory shown,
// mid-update, at the success message, and of the About box.
//   tarnwick-dialog-pictures [folder]
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QTimer>
#include <cstdio>

#include "ModalCatcher.h"
#include "qt/UpdateFirmwareDlg.h"
#include "sim/SimulatedBackend.h"

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

QDir g_Folder;

void Save(const QPixmap& picture, const char* name) {
    const QString path = g_Folder.filePath(QString::fromLatin1(name));
    picture.save(path);
    std::printf("%s\n", qPrintable(path));
}

// A modal box shown over the dialog, as the user sees it.
QPixmap Over(QWidget& dialog, QWidget& box) {
    QPixmap picture = dialog.grab();
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 40));
    const QPixmap boxPicture = box.grab();
    painter.drawPixmap((picture.width() - boxPicture.width()) / 2,
                       (picture.height() - boxPicture.height()) / 2, boxPicture);
    return picture;
}

class PicturedDialog : public CUpdateFirmwareDlg {
  public:
    using CUpdateFirmwareDlg::CUpdateFirmwareDlg;
    void ShowState(const UpdaterState& state) override {
        CUpdateFirmwareDlg::ShowState(state);
        if (state.phase == Phase::Updating && state.progress == 12)
            Save(grab(), "dialog-mid-update.png");
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    g_Folder = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    g_Folder.mkpath(QStringLiteral("."));

    sim::SimulatedBackend backend;
    DialogTiming timing;
    timing.monitor = {.searchInterval = 50ms, .probeInterval = 20ms};
    timing.busyPause = 0ms;
    PicturedDialog dialog(backend, nullptr, timing);
    dialog.show();
    Save(dialog.grab(), "dialog-start.png");

    backend.Add(sim::SimulatedAccessory(0x0095));
    QEventLoop wait;
    QTimer::singleShot(400, &wait, &QEventLoop::quit);
    wait.exec();
    Save(dialog.grab(), "dialog-accessory.png");

    test::ModalCatcher catcher([&](QDialog& box) {
        Save(Over(dialog, box), box.windowTitle() == "About" ? "about.png" : "dialog-success.png");
    });
    dialog.OnBnClickedUpdate();
    dialog.findChild<QAction*>("about")->trigger();
    return catcher.texts.size() == 1 && catcher.others.size() == 1 ? 0 : 1;
}
