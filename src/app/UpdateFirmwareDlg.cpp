/*
 * Builds the updater's dialog, shows what a background monitor reports about the device and runs
 * the firmware update from the Update button. The constructor places the widgets and then starts
 * the monitor; the update holds the dialog's own thread, where display operations take effect
 * directly. The monitor's calls reach the same operations through MonitorDisplay, and
 * OnDialogThread queues their widget changes until RunQueuedDisplayChanges applies them on the
 * dialog's thread. The monitor acts on the dialog, so both closing and destruction stop it first.
 */
#include "app/UpdateFirmwareDlg.h"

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
#include <QThread>
#include <algorithm>

#include "app/AboutDlg.h"
#include "app/AppIcon.h"
#include "app/DialogUnits.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace tarnwick {
namespace {

QString Id(int id) {
    return QString::number(id);
}

}  // namespace

// Naming the class in each call binds it at compile time, so the monitor's thread does not
// dispatch through the dialog's virtual table. The reference is not owned: the dialog must outlive
// every call made here.
class CUpdateFirmwareDlg::MonitorDisplay final : public IDisplayOperations {
  public:
    explicit MonitorDisplay(CUpdateFirmwareDlg& dialog) : m_Dialog(dialog) {}
    void SetDeviceText(const std::string& text) override {
        m_Dialog.CUpdateFirmwareDlg::SetDeviceText(text);
    }
    void SetDeviceVersionText(std::uint32_t version) override {
        m_Dialog.CUpdateFirmwareDlg::SetDeviceVersionText(version);
    }
    void ClearDeviceVersionText() override {
        m_Dialog.CUpdateFirmwareDlg::ClearDeviceVersionText();
    }
    void EnableUpdate(bool enable) override { m_Dialog.CUpdateFirmwareDlg::EnableUpdate(enable); }
    void SetProgressZero() override { m_Dialog.CUpdateFirmwareDlg::SetProgressZero(); }
    void StepProgress() override { m_Dialog.CUpdateFirmwareDlg::StepProgress(); }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        m_Dialog.CUpdateFirmwareDlg::ShowMessage(text, caption);
    }
    void BeginWaitCursor() override { m_Dialog.CUpdateFirmwareDlg::BeginWaitCursor(); }
    void EndWaitCursor() override { m_Dialog.CUpdateFirmwareDlg::EndWaitCursor(); }
    bool IsShiftDown() override { return m_Dialog.CUpdateFirmwareDlg::IsShiftDown(); }

  private:
    CUpdateFirmwareDlg& m_Dialog;
};

// The display object is created before the monitor that receives it. The widgets must exist before
// OnInitDialog, which fills them in and starts the monitor.
CUpdateFirmwareDlg::CUpdateFirmwareDlg(HidBackend& backend, QWidget* parent, DialogTiming timing)
    : QDialog(parent),
      m_pMonitorDisplay(std::make_unique<MonitorDisplay>(*this)),
      m_Link(backend, timing.replyTimeoutMs),
      m_Monitor(m_Link, *m_pMonitorDisplay, timing.monitor),
      m_Update(m_Link, *this, g_BlockChecksums, timing.busyPause) {
    BuildControls();
    OnInitDialog();
}

// On this thread EndWaitCursor acts at once and lowers the count, so the loop ends after undoing
// the wait cursors still open. The override cursor belongs to the application and would otherwise
// outlast the dialog.
CUpdateFirmwareDlg::~CUpdateFirmwareDlg() {
    // The worker acts on this dialog until it ends.
    m_Monitor.Stop();
    while (m_nWaitCursors > 0) EndWaitCursor();
}

void CUpdateFirmwareDlg::BuildControls() {
    setWindowTitle(QStringLiteral("Velmor Tarnwick Updater for Zandrel V1.00"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(DialogFont());
    // The units are measured from the font, so the font has to be set first. The coordinates below
    // are dialog units and scale with it.
    const DialogBaseUnits units = BaseUnitsOf(font());
    setFixedSize(DluToPixels(QSize(215, 184), units));
    const auto place = [&](QWidget* widget, int x, int y, int width, int height) {
        widget->setGeometry(DluToPixels(QRect(x, y, width, height), units));
    };

    // Group boxes first, so that the controls inside them are drawn above them.
    auto* deviceGroup = new QGroupBox(QStringLiteral("Device Information:"), this);
    place(deviceGroup, 4, 7, 207, 62);
    auto* fileGroup = new QGroupBox(QStringLiteral("File Information:"), this);
    place(fileGroup, 4, 75, 206, 38);
    auto* progressGroup = new QGroupBox(QStringLiteral("Update Progress"), this);
    place(progressGroup, 3, 120, 208, 59);

    m_buttonUpdate = new QPushButton(QStringLiteral("Update"), this);
    m_buttonUpdate->setObjectName(Id(IDC_UPDATE));
    place(m_buttonUpdate, 76, 157, 60, 16);
    // Stays disabled until EnableUpdate(true) arrives.
    m_buttonUpdate->setEnabled(false);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in one of the
    // fields could then start an update.
    m_buttonUpdate->setAutoDefault(false);
    connect(m_buttonUpdate, &QPushButton::clicked, this, &CUpdateFirmwareDlg::OnBnClickedUpdate);

    const auto label = [&](const char* text, int x, int y, int width, int height) {
        auto* widget = new QLabel(QString::fromLatin1(text), this);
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
    label("Device Version:", 26, 49, 61, 8);
    m_editDeviceVersion = edit(IDC_DEVICE_VERSION, Qt::AlignHCenter, 102, 46, 104, 14);
    label("File Version:", 25, 94, 55, 8);
    m_editFileVersion = edit(IDC_FILE_VERSION, Qt::AlignHCenter, 101, 91, 104, 14);
    label("Device:", 26, 25, 29, 8);
    m_editDevice = edit(IDC_DEVICE, Qt::AlignLeft, 65, 20, 141, 14);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(Id(IDC_PROGRESS));
    m_progress->setTextVisible(false);
    place(m_progress, 9, 136, 197, 15);

    setTabOrder(m_buttonUpdate, m_editDeviceVersion);
    setTabOrder(m_editDeviceVersion, m_editFileVersion);
    setTabOrder(m_editFileVersion, m_editDevice);
}

bool CUpdateFirmwareDlg::OnInitDialog() {
    // The About entry: in the window's own system menu on Windows; elsewhere that menu belongs to
    // the window manager, so the same entry is the dialog's context menu.
    m_pSysMenu = new QMenu(this);
    m_pSysMenu->addSeparator();
    QAction* about = m_pSysMenu->addAction(QStringLiteral("&About."));
    about->setObjectName(QStringLiteral("about"));
    about->setData(IDM_ABOUTBOX);
    connect(about, &QAction::triggered, this, &CUpdateFirmwareDlg::OnAbout);
#ifdef Q_OS_WIN
    // winId() creates the native window if there is none yet, so the menu can be extended before
    // the dialog is shown.
    if (HMENU menu = GetSystemMenu(reinterpret_cast<HWND>(winId()), FALSE)) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, L"&About.");
    }
#endif

    setWindowIcon(AppIcon());

    // A change made on the monitor's thread is only queued, so it cannot run between the lines
    // below and be overwritten by these initial values.
    m_Monitor.Start();

    m_editDevice->setText(QString());
    m_editDeviceVersion->setText(QString());
    FormatVersionText(FIRMWARE_FILE_VERSION);
    m_editFileVersion->setText(m_strVersion);

    m_progress->setRange(0, PROGRESS_RANGE);
    m_progress->setValue(0);
    return true;
}

// The low byte is the minor version and the remaining bits are the major one, both printed in
// hexadecimal: 0x0123 leaves 0x23 and 0x01 and gives "V1.23". The result stays in m_strVersion
// until the next call, so callers copy it into a field straight away.
void CUpdateFirmwareDlg::FormatVersionText(std::uint32_t version) {
    m_dwVersionMajor = version;
    m_byVersionMinor = static_cast<std::uint8_t>(m_dwVersionMajor);
    m_dwVersionMajor >>= 8;
    m_strVersion = QString::asprintf("V%X.%02X", m_dwVersionMajor, unsigned{m_byVersionMinor});
}

void CUpdateFirmwareDlg::OnClose() {
    m_Monitor.Stop();
}

void CUpdateFirmwareDlg::done(int result) {
    // Every way of closing (close box, Esc, Alt+F4, the window manager or the session) ends here:
    // the monitor stops before the dialog goes away.
    OnClose();
    QDialog::done(result);
}

// QDialog::closeEvent rejects a visible dialog, which leads to done() and a second OnClose, and
// the destructor stops the monitor once more. Stop therefore has to accept repeated calls.
void CUpdateFirmwareDlg::closeEvent(QCloseEvent* event) {
    OnClose();
    QDialog::closeEvent(event);
}

void CUpdateFirmwareDlg::contextMenuEvent(QContextMenuEvent* event) {
    m_pSysMenu->exec(event->globalPos());
}

#ifdef Q_OS_WIN
bool CUpdateFirmwareDlg::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    const MSG* msg = static_cast<const MSG*>(message);
    // Windows uses the low four bits of wParam internally, so they are masked off before
    // comparing: 0x0013 still matches 0x0010. The command's own id must keep those bits zero.
    if (msg->message == WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == IDM_ABOUTBOX) {
        OnAbout();
        *result = 0;
        return true;
    }
    return QDialog::nativeEvent(eventType, message, result);
}
#endif

void CUpdateFirmwareDlg::OnAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CUpdateFirmwareDlg::OnBnClickedUpdate() {
    // Clicks that were queued while an update held this thread are dropped, not run again.
    if (m_bInUpdate) return;
    m_bInUpdate = true;
    m_Update.OnBnClickedUpdate();
    // Delivers the clicks that piled up while the flag is still set, so that they return early.
    // Clearing the flag first would let one of them start another update.
    QCoreApplication::processEvents();
    m_bInUpdate = false;
}

// Calls from the dialog's thread bypass the queue and can take effect before changes already
// waiting in it.
void CUpdateFirmwareDlg::OnDialogThread(std::function<void()> f) {
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    // Queued without waiting for the dialog's thread, which may itself be waiting for this one.
    bool first = false;
    {
        std::lock_guard lock(m_QueueMutex);
        first = m_QueuedChanges.empty();
        m_QueuedChanges.push_back(std::move(f));
    }
    // Only the change that finds the queue empty posts a call. Three changes queued before the
    // dialog's thread gets to them cause one run, which applies them in order.
    if (first) QMetaObject::invokeMethod(this, "RunQueuedDisplayChanges", Qt::QueuedConnection);
}

void CUpdateFirmwareDlg::RunQueuedDisplayChanges() {
    std::vector<std::function<void()>> changes;
    {
        std::lock_guard lock(m_QueueMutex);
        // Swapping empties the queue under the lock, so the next change posts a new call. The
        // changes run after the lock is released, because one may show a message box and would
        // otherwise block other threads that queue more.
        changes.swap(m_QueuedChanges);
    }
    for (const auto& change : changes) change();
}

void CUpdateFirmwareDlg::SetDeviceText(const std::string& text) {
    // The text is captured as a copy, since a queued change can run after the caller's string is
    // gone.
    OnDialogThread([this, text = QString::fromStdString(text)] { m_editDevice->setText(text); });
}

void CUpdateFirmwareDlg::SetDeviceVersionText(std::uint32_t version) {
    // Formatting happens inside the queued change, which keeps the shared version members on the
    // dialog's thread.
    OnDialogThread([this, version] {
        FormatVersionText(version);
        m_editDeviceVersion->setText(m_strVersion);
    });
}

void CUpdateFirmwareDlg::ClearDeviceVersionText() {
    OnDialogThread([this] { m_editDeviceVersion->setText(QString()); });
}

void CUpdateFirmwareDlg::EnableUpdate(bool enable) {
    OnDialogThread([this, enable] { m_buttonUpdate->setEnabled(enable); });
}

void CUpdateFirmwareDlg::SetProgressZero() {
    OnDialogThread([this] { m_progress->setValue(0); });
}

// With the range 0 to 25, the 25th step from zero fills the bar and the next one, 26, returns it
// to 0.
void CUpdateFirmwareDlg::StepProgress() {
    OnDialogThread([this] {
        // Past the end the bar starts again from its beginning, as a stepped progress bar does.
        const int next = m_progress->value() + 1;
        m_progress->setValue(next > m_progress->maximum() ? m_progress->minimum() : next);
        // The update holds this thread: paint now rather than when it ends.
        m_progress->repaint();
    });
}

// On the dialog's thread this returns when the user closes the box; from another thread it returns
// at once and the box appears later.
void CUpdateFirmwareDlg::ShowMessage(const std::string& text, const std::string& caption) {
    OnDialogThread(
        [this, text = QString::fromStdString(text), caption = QString::fromStdString(caption)] {
            QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, this);
            box.exec();
        });
}

void CUpdateFirmwareDlg::BeginWaitCursor() {
    OnDialogThread([this] {
        // Override cursors stack, so nested calls each need their own EndWaitCursor. The count
        // records how many are this dialog's.
        ++m_nWaitCursors;
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    });
}

void CUpdateFirmwareDlg::EndWaitCursor() {
    OnDialogThread([this] {
        // An end without a matching begin is ignored, so it cannot remove an override cursor set
        // elsewhere.
        if (m_nWaitCursors == 0) return;
        --m_nWaitCursors;
        QGuiApplication::restoreOverrideCursor();
    });
}

// The caller needs the answer immediately, so this does not go through the queue. Qt reports the
// modifiers as of the events it has received, not the keyboard's state at this instant.
bool CUpdateFirmwareDlg::IsShiftDown() {
    return QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
}

}  // namespace tarnwick
