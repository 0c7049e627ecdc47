// The main dialog: device and file information, the Update button and the progress bar. It owns
// the device link, the monitor and the update, and is the display they act on.
#pragma once

#include <QDialog>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "device/DeviceLink.h"
#include "device/DeviceMonitor.h"
#include "device/DisplayOperations.h"
#include "update/FirmwareUpdate.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;

namespace tarnwick {

// Timings of the dialog's device work; tests shorten them, the program uses the defaults.
struct DialogTiming {
    MonitorTiming monitor;
    std::chrono::milliseconds busyPause = BUSY_PAUSE;
    int replyTimeoutMs = REPLY_TIMEOUT_MS;
};

class CUpdateFirmwareDlg : public QDialog, public IDisplayOperations {
    Q_OBJECT

  public:
    explicit CUpdateFirmwareDlg(HidBackend& backend, QWidget* parent = nullptr,
                                DialogTiming timing = {});
    ~CUpdateFirmwareDlg() override;

    // Control IDs of the dialog template, kept as object names "1000" ... for tests.
    static constexpr int IDC_UPDATE = 1000;
    static constexpr int IDC_DEVICE_VERSION = 1008;
    static constexpr int IDC_FILE_VERSION = 1010;
    static constexpr int IDC_DEVICE = 1014;
    static constexpr int IDC_PROGRESS = 1017;
    static constexpr int IDM_ABOUTBOX = 0x0010;

    // IDisplayOperations. From another thread they are handed to the dialog's thread without
    // waiting; on the dialog's thread they take effect at once.
    void SetDeviceText(const std::string& text) override;
    void SetDeviceVersionText(std::uint32_t version) override;
    void ClearDeviceVersionText() override;
    void EnableUpdate(bool enable) override;
    void SetProgressZero() override;
    void StepProgress() override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    bool IsShiftDown() override;

    CDeviceMonitor& Monitor() { return m_Monitor; }

  public slots:
    void OnBnClickedUpdate();
    void OnAbout();

  protected:
    bool OnInitDialog();
    void OnClose();
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
#ifdef Q_OS_WIN
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif

  private:
    static constexpr int PROGRESS_RANGE = 25;

    void BuildControls();
    // Formats a version into m_strVersion through m_dwVersionMajor and m_byVersionMinor.
    void FormatVersionText(std::uint32_t version);
    // Runs f on the dialog's thread: at once when called there, queued otherwise.
    void OnDialogThread(std::function<void()> f);
    // Runs what other threads queued, in order.
    Q_INVOKABLE void RunQueuedDisplayChanges();

    // What the monitor's thread acts on: the dialog's own display operations, reached without its
    // virtual table, which a derived class rewrites while it is being built or destroyed.
    class MonitorDisplay;
    std::unique_ptr<MonitorDisplay> m_pMonitorDisplay;
    CDeviceLink m_Link;
    CDeviceMonitor m_Monitor;
    CFirmwareUpdate m_Update;
    std::mutex m_QueueMutex;
    std::vector<std::function<void()>> m_QueuedChanges;  // guarded by m_QueueMutex
    bool m_bInUpdate = false;
    int m_nWaitCursors = 0;
    QMenu* m_pSysMenu = nullptr;  // the About entry, where the system menu is not ours

    std::uint8_t m_byVersionMinor = 0;
    std::uint32_t m_dwVersionMajor = 0;
    QLineEdit* m_editDevice = nullptr;
    QLineEdit* m_editDeviceVersion = nullptr;
    QLineEdit* m_editFileVersion = nullptr;
    QString m_strVersion;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_buttonUpdate = nullptr;
};

}  // namespace tarnwick
