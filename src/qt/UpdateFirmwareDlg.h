// The main dialog: device and file information, the Update button and the progress bar. It shows
// the controller's state, passes the Update click on, and is the view the controller acts on.
#pragma once

#include <QDialog>
#include <memory>

#include "control/TaskQueue.h"
#include "control/UpdaterController.h"
#include "control/UpdaterView.h"

class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;

namespace tarnwick {

using DialogTiming = ControllerTiming;

class CUpdateFirmwareDlg : public QDialog {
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

    DeviceMonitor& Monitor() { return m_Controller.Monitor(); }
    UpdaterController& Controller() { return m_Controller; }

    // What the controller shows, on the dialog's thread.
    virtual void ShowState(const UpdaterState& state);
    virtual void ShowMessage(const std::string& text, const std::string& caption);

  public slots:
    void OnBnClickedUpdate();
    void OnAbout();

  protected:
    bool OnInitDialog();
    void OnClose();
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void BuildControls();
    // Runs what other threads posted, in order.
    Q_INVOKABLE void RunPostedTasks();

    // The controller's view. Kept apart from the dialog, so that the monitor's thread, which posts
    // through it, never uses the dialog's virtual table while a derived class is built or
    // destroyed.
    class View;
    std::unique_ptr<View> m_ViewAdapter;
    TaskQueue m_PostedTasks;
    QMenu* m_pSysMenu = nullptr;  // the About entry, where the system menu is not ours

    QLineEdit* m_editDevice = nullptr;
    QLineEdit* m_editDeviceVersion = nullptr;
    QLineEdit* m_editFileVersion = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_buttonUpdate = nullptr;
    UpdaterController m_Controller;  // last: it stops the monitor before the rest goes
};

}  // namespace tarnwick
