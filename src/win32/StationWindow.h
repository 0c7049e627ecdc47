// The station window of the Windows program (tarnwick-updater.exe --station, template 103): every
// accessory on the bench at a glance, one row per plug-in in a list in report mode, with the
// counters, the mode, the force flag and the export. It shows what the station controller in the
// core tells it, on its own thread; the controller does the work.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "control/RecordsFile.h"
#include "control/StationController.h"
#include "control/TaskQueue.h"
#include "win32/Dpi.h"
#include "win32/StationLook.h"

namespace tarnwick {

class StationWindow {
  public:
    // The message on which the window's thread runs what the station's threads posted.
    static constexpr UINT WM_RUN_POSTED = WM_APP + 1;

    // backend: reaches the accessories. records: where each result's record goes. The station
    // starts with the window.
    StationWindow(HidBackend& backend, RecordsFile records, StationSettings settings = {});
    ~StationWindow();
    StationWindow(const StationWindow&) = delete;
    StationWindow& operator=(const StationWindow&) = delete;

    // Runs the window until it closes, which it does once the accessories under way have ended.
    INT_PTR DoModal();

    HWND m_Window = nullptr;

  private:
    struct Row {
        Verb verb = Verb::Install;
        ResultLook look = ResultLook::Handling;
        std::wstring cells[6];
        int percent = 0;
        std::string message{};  // the result's message on one line; empty while handled
        bool ended = false;
        bool recorded = false;
    };

    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    BOOL OnInitDialog();
    void OnCommand(int id, int code);
    LRESULT OnCustomDraw(NMLVCUSTOMDRAW& draw);
    void OnClose();
    void OnDestroy();
    bool OnDpiChanged(WPARAM wParam, LPARAM lParam);
    void OnGetMinMaxInfo(MINMAXINFO& info);
    HBRUSH OnColourStatic(HDC dc, HWND control);

    // At start and at each change of DPI: the icons and the columns at the window's DPI.
    void ScaleToDpi();
    void Layout();
    void Show(const StationEvent& event);
    void AddRow(const StationEvent& event);
    void ShowProgress(std::size_t row, int step, int steps);
    void ShowEnded(std::size_t row, const StationEvent& event);
    void ShowMessage(std::size_t row);
    void SetCell(std::size_t row, int column, const std::wstring& text);
    // Widens column to hold text, where it is narrower.
    void FitColumn(int column, const std::wstring& text);
    void FillLastColumn();
    void ShowCounts();
    void ShowStatus();
    void OnModeClicked();
    void OnForceClicked();
    void OnExport();
    void OnStopped();
    bool Verifying() const;
    void SetControlText(int id, const std::string& text);
    int Ask(const std::string& text, const std::string& caption, UINT type);

    class Listener;
    std::unique_ptr<Listener> m_Listener;
    TaskQueue m_Posted;
    RecordsFile m_Records;
    const StationSettings m_Settings;
    std::vector<Row> m_Rows;  // by the accessory's index, which is its row
    bool m_CloseAsked = false;
    bool m_Stopped = false;
    bool m_RecordsFailed = false;  // the status shows a record that could not be written

    HWND m_List = nullptr;
    HICON m_Icon;
    ScaledIcons m_Icons;
    DialogDpi m_Dpi;
    HIMAGELIST m_ResultIcons = nullptr;  // one per ResultLook, at the small icon's size
    HIMAGELIST m_RowHeight = nullptr;    // an empty image list that sets the rows' height
    HICON m_StatusIcon = nullptr;        // the status line's, at the small icon's size
    SIZE m_MinimumClient{0, 0};
    int m_MessageFit = 0;  // the width that the Message column's texts need
    std::unique_ptr<StationController> m_Controller;  // last: it ends before what it tells
};

}  // namespace tarnwick
