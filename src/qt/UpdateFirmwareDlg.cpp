#include "qt/UpdateFirmwareDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "control/Language.h"
#include "control/Texts.h"
#include "qt/AboutDlg.h"
#include "qt/AppIcon.h"
#include "qt/DialogUnits.h"

namespace tarnwick {
namespace {

QString Id(int id) {
    return QString::number(id);
}

// A text that the catalog has given (UTF-8).
QString Ui(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

class CUpdateFirmwareDlg::View final : public UpdaterView {
  public:
    explicit View(CUpdateFirmwareDlg& dialog) : m_Dialog(dialog) {}

    void ShowState(const UpdaterState& state) override { m_Dialog.ShowState(state); }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        m_Dialog.ShowMessage(text, caption);
    }
    void BeginWaiting() override { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    void EndWaiting() override { QGuiApplication::restoreOverrideCursor(); }
    void HandlePendingInput() override { QCoreApplication::processEvents(); }
    void Post(std::function<void()> task) override {
        // Queued without waiting for the dialog's thread, which may itself be waiting for this
        // one. The queued call is dropped with the dialog.
        if (m_Dialog.m_PostedTasks.Push(std::move(task)))
            QMetaObject::invokeMethod(&m_Dialog, "RunPostedTasks", Qt::QueuedConnection);
    }

  private:
    CUpdateFirmwareDlg& m_Dialog;
};

CUpdateFirmwareDlg::CUpdateFirmwareDlg(HidBackend& backend, QWidget* parent, DialogTiming timing)
    : QDialog(parent),
      m_ViewAdapter(std::make_unique<View>(*this)),
      m_Controller(backend, *m_ViewAdapter, timing) {
    BuildControls();
    OnInitDialog();
}

CUpdateFirmwareDlg::~CUpdateFirmwareDlg() = default;

void CUpdateFirmwareDlg::BuildControls() {
    setWindowTitle(QString::fromStdString(WindowCaption()));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(DialogFont());
    const DialogBaseUnits units = BaseUnitsOf(font());
    setFixedSize(DluToPixels(QSize(215, 184), units));
    const auto place = [&](QWidget* widget, int x, int y, int width, int height) {
        widget->setGeometry(DluToPixels(QRect(x, y, width, height), units));
    };

    // Group boxes first, so that the controls inside them are drawn above them.
    auto* deviceGroup = new QGroupBox(Ui(Translate("Device Information:")), this);
    place(deviceGroup, 4, 7, 207, 62);
    auto* fileGroup = new QGroupBox(Ui(Translate("File Information:")), this);
    place(fileGroup, 4, 75, 206, 38);
    auto* progressGroup = new QGroupBox(Ui(Translate("Update Progress")), this);
    place(progressGroup, 3, 120, 208, 59);

    m_buttonUpdate = new QPushButton(Ui(TranslateIn("button", "Update")), this);
    m_buttonUpdate->setObjectName(Id(IDC_UPDATE));
    place(m_buttonUpdate, 76, 157, 60, 16);
    m_buttonUpdate->setEnabled(false);
    m_buttonUpdate->setAutoDefault(false);
    connect(m_buttonUpdate, &QPushButton::clicked, this, &CUpdateFirmwareDlg::OnBnClickedUpdate);

    const auto label = [&](const char* text, int x, int y, int width, int height) {
        auto* widget = new QLabel(Ui(text), this);
        place(widget, x, y, width, height);
        widget->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    };
    const auto edit = [&](int id, Qt::Alignment alignment, int x, int y, int width, int height) {
        auto* widget = new QLineEdit(this);
        widget->setObjectName(Id(id));
        widget->setReadOnly(true);
        widget->setAlignment(alignment);
        place(widget, x, y, width, height);
        return widget;
    };
    label(Translate("Device Version:"), 26, 49, 61, 8);
    m_editDeviceVersion = edit(IDC_DEVICE_VERSION, Qt::AlignHCenter, 102, 46, 104, 14);
    label(Translate("File Version:"), 25, 94, 55, 8);
    m_editFileVersion = edit(IDC_FILE_VERSION, Qt::AlignHCenter, 101, 91, 104, 14);
    label(Translate("Device:"), 26, 25, 29, 8);
    m_editDevice = edit(IDC_DEVICE, Qt::AlignLeft, 65, 20, 141, 14);
    m_editDevice->setPlaceholderText(Ui(Translate(DEVICE_PLACEHOLDER_TEXT)));

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(Id(IDC_PROGRESS));
    m_progress->setTextVisible(false);
    place(m_progress, 9, 136, 197, 15);

    setTabOrder(m_buttonUpdate, m_editDeviceVersion);
    setTabOrder(m_editDeviceVersion, m_editFileVersion);
    setTabOrder(m_editFileVersion, m_editDevice);
}

bool CUpdateFirmwareDlg::OnInitDialog() {
    // The About entry: the window's system menu belongs to the window manager, so the same entry
    // is the dialog's context menu. (Windows has a dialog of its own, in src/win32.)
    m_pSysMenu = new QMenu(this);
    m_pSysMenu->addSeparator();
    QAction* about = m_pSysMenu->addAction(Ui(Translate("&About.")));
    about->setObjectName(QStringLiteral("about"));
    about->setData(IDM_ABOUTBOX);
    connect(about, &QAction::triggered, this, &CUpdateFirmwareDlg::OnAbout);

    setWindowIcon(AppIcon());

    m_progress->setRange(0, ProgressSteps(Verb::Install));
    // The fields start empty, the File Version field shows the release, and the monitor starts.
    m_Controller.Start();
    return true;
}

void CUpdateFirmwareDlg::OnClose() {
    m_Controller.Stop();
}

void CUpdateFirmwareDlg::done(int result) {
    // Every way of closing (close box, Esc, Alt+F4, the window manager or the session) ends here:
    // the monitor stops before the dialog goes away.
    OnClose();
    QDialog::done(result);
}

void CUpdateFirmwareDlg::closeEvent(QCloseEvent* event) {
    OnClose();
    QDialog::closeEvent(event);
}

void CUpdateFirmwareDlg::contextMenuEvent(QContextMenuEvent* event) {
    m_pSysMenu->exec(event->globalPos());
}

void CUpdateFirmwareDlg::OnAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CUpdateFirmwareDlg::OnBnClickedUpdate() {
    // Shift as of the click: install over the same or a newer version too.
    const bool shift = QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
    m_Controller.Click(shift);
}

void CUpdateFirmwareDlg::RunPostedTasks() {
    m_PostedTasks.RunAll();
}

namespace {

// Shows a text from its start (a long one would show its tail), and the whole of it as a tip.
void ShowText(QLineEdit& edit, const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (edit.text() == value) return;
    edit.setText(value);
    edit.setCursorPosition(0);
    edit.setToolTip(value);
}

}  // namespace

void CUpdateFirmwareDlg::ShowState(const UpdaterState& state) {
    ShowText(*m_editDevice, state.deviceText);
    ShowText(*m_editDeviceVersion, state.deviceVersionText);
    ShowText(*m_editFileVersion, state.fileVersionText);
    m_buttonUpdate->setEnabled(state.updateEnabled);
    m_progress->setMaximum(state.progressRange);
    if (m_progress->value() != state.progress) {
        m_progress->setValue(state.progress);
        // An update holds this thread: paint now rather than when it ends.
        if (state.busy) m_progress->repaint();
    }
}

void CUpdateFirmwareDlg::ShowMessage(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, this);
    box.button(QMessageBox::Ok)->setText(Ui(TranslateIn("button", "OK")));
    box.exec();
}

}  // namespace tarnwick
