// The main dialog of the Windows program (template 102): device and file information, the Update
// button and the progress bar. It shows what the controller tells it and hands it the clicks.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "control/TaskQueue.h"
#include "control/UpdaterController.h"
#include "control/UpdaterView.h"
#include "win32/Dpi.h"

namespace tarnwick {

class CUpdateFirmwareDlg final : public UpdaterView {
  public:
    // The message on which the dialog's thread runs what other threads posted.
    static constexpr UINT WM_RUN_POSTED = WM_APP + 1;

    explicit CUpdateFirmwareDlg(HidBackend& backend, HWND parent = nullptr,
                                ControllerTiming timing = {});
    ~CUpdateFirmwareDlg() override;
    CUpdateFirmwareDlg(const CUpdateFirmwareDlg&) = delete;
    CUpdateFirmwareDlg& operator=(const CUpdateFirmwareDlg&) = delete;

    // Runs the dialog modally until it closes; returns the value it ended with.
    INT_PTR DoModal();

    HWND m_hWnd = nullptr;

    // UpdaterView.
    void ShowState(const UpdaterState& state) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void BeginWaiting() override;
    void EndWaiting() override;
    void HandlePendingInput() override;
    void Post(std::function<void()> task) override;

  private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    BOOL OnInitDialog();
    bool OnSysCommand(UINT nID);
    bool OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBnClickedUpdate();
    void OnClose();
    void OnDestroy();
    bool OnSetCursor();
    bool OnDpiChanged(WPARAM wParam, LPARAM lParam);

    HWND m_hParent;
    HWND m_editDevice = nullptr;         // 1014
    HWND m_editDeviceVersion = nullptr;  // 1008
    HWND m_editFileVersion = nullptr;    // 1010
    HWND m_progress = nullptr;           // 1017
    HWND m_buttonUpdate = nullptr;       // 1000
    HICON m_hIcon;        // icon 128 at the system's size, until the window has its DPI
    ScaledIcons m_Icons;  // icon 128 at the sizes for the window's DPI
    DialogDpi m_Dpi;
    std::optional<UpdaterState> m_Shown;  // what the controls show
    bool m_bWaiting = false;              // between BeginWaiting and EndWaiting
    HCURSOR m_hCursorBeforeWait = nullptr;

    // What the monitor's thread posts; closed when the window is destroyed.
    TaskQueue m_Posted;

    // Last, so that it goes first: the monitor it owns reports to the members above.
    UpdaterController m_Controller;
};

}  // namespace tarnwick
