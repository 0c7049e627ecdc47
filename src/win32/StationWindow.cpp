#include "win32/StationWindow.h"

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "control/Catalog.h"
#include "control/Language.h"
#include "control/Outcomes.h"
#include "control/RecordsExport.h"
#include "control/Texts.h"
#include "resource.h"
#include "update/FirmwareRelease.h"
#include "win32/StationLayout.h"
#include "win32/StationTexts.h"
#include "win32/WideText.h"

namespace tarnwick {
namespace {

namespace texts = station_texts;

enum Column { ACCESSORY, RESULT, FROM, TO, PROGRESS, MESSAGE, COLUMNS };
const char* const HEADERS[COLUMNS] = {texts::COLUMN_ACCESSORY, texts::COLUMN_RESULT,
                                      texts::COLUMN_FROM,      texts::COLUMN_TO,
                                      texts::COLUMN_PROGRESS,  texts::COLUMN_MESSAGE};

// The clock of the counters that run with time.
constexpr UINT_PTR CLOCK_TIMER = 1;
// Posted at a change of DPI, to scale what the window sizes itself once the dialog manager has
// rescaled the rest.
constexpr UINT WM_SCALE_TO_DPI = WM_APP + 2;

// The system's icons IDI_ERROR and IDI_INFORMATION, by number (the names are narrow texts here).
constexpr WORD ERROR_ICON = 32513;
constexpr WORD INFORMATION_ICON = 32516;

// Pixels at 96 dpi, at dpi.
int Scaled(int pixels, UINT dpi) {
    return MulDiv(pixels, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

std::wstring VersionText(const std::optional<std::uint32_t>& version) {
    return version ? Wide(FormatVersion(*version)) : std::wstring();
}

// Hours and minutes: the field changes (and is redrawn) once a minute.
std::string Elapsed(std::chrono::steady_clock::duration elapsed) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(elapsed).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes / 60),
                  static_cast<long long>(minutes % 60));
    return text;
}

// The system's reason for an error code, on one line.
std::string SystemReason(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring reason = length > 0 ? std::wstring(text, length) : std::wstring();
    if (text != nullptr) LocalFree(text);
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' ||
                               reason.back() == L'.' || reason.back() == L' '))
        reason.pop_back();
    return reason.empty() ? "error " + std::to_string(error) : Utf8(reason);
}

// Writes text to file whole or not at all: into a file beside it, written through to the disk,
// which then takes the file's name. Returns an empty text, or why it could not.
std::string SaveWhole(const std::wstring& file, const std::string& text) {
    const std::wstring part = file + L".part";
    HANDLE handle = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return SystemReason(GetLastError());
    DWORD written = 0;
    const bool whole =
        WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size() && FlushFileBuffers(handle);
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (!whole || !MoveFileExW(part.c_str(), file.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD reason = whole ? GetLastError() : error;
        DeleteFileW(part.c_str());
        return SystemReason(reason);
    }
    return {};
}

bool EndsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() &&
           CompareStringOrdinal(text.c_str() + text.size() - end.size(),
                                static_cast<int>(end.size()), end.c_str(),
                                static_cast<int>(end.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

// Hands the station's events to the window's thread. Kept apart from the window, so that the
// station's threads never use the window while it is built or destroyed.
class StationWindow::Listener final : public StationListener {
  public:
    explicit Listener(StationWindow& window) : m_Window(window) {}

    void OnStationEvent(const StationEvent& event) override {
        StationWindow* window = &m_Window;
        // Never waits for the window's thread; the station starts once the window is there, and
        // the queue is closed when it goes.
        if (m_Window.m_Posted.Push([window, event] { window->Show(event); }))
            PostMessageW(m_Window.m_Window, WM_RUN_POSTED, 0, 0);
    }

  private:
    StationWindow& m_Window;
};

StationWindow::StationWindow(HidBackend& backend, RecordsFile records, StationSettings settings)
    : m_Listener(std::make_unique<Listener>(*this)),
      m_Records(std::move(records)),
      m_Settings(settings),
      m_Icon(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME))) {
    m_Controller = std::make_unique<StationController>(backend, *m_Listener, settings, &m_Records);
}

StationWindow::~StationWindow() {
    // What the station still tells goes nowhere; it ends before the window's parts go.
    m_Posted.Close();
    m_Controller.reset();
    if (m_ResultIcons != nullptr) ImageList_Destroy(m_ResultIcons);
    if (m_RowHeight != nullptr) ImageList_Destroy(m_RowHeight);
}

INT_PTR StationWindow::DoModal() {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_STATION), nullptr,
                           &StationWindow::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK StationWindow::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    StationWindow* window = nullptr;
    if (message == WM_INITDIALOG) {
        window = reinterpret_cast<StationWindow*>(lParam);
        SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        window->m_Window = hWnd;
    } else {
        window = reinterpret_cast<StationWindow*>(GetWindowLongPtrW(hWnd, DWLP_USER));
    }
    // Messages sent while the window is being created, before WM_INITDIALOG, get the default.
    if (window == nullptr) return FALSE;
    return window->OnMessage(message, wParam, lParam);
}

INT_PTR StationWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // A handled message returns TRUE, with its result, where it has one, in DWLP_MSGRESULT.
    const auto handled = [this](LRESULT result = 0) {
        SetWindowLongPtrW(m_Window, DWLP_MSGRESULT, result);
        return TRUE;
    };
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return handled();
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header->hwndFrom != m_List || header->code != NM_CUSTOMDRAW) return FALSE;
            return handled(OnCustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam)));
        }
        case WM_CTLCOLORSTATIC:
            // One of the messages whose result a dialog procedure returns itself.
            return reinterpret_cast<INT_PTR>(
                OnColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
        case WM_TIMER:
            if (wParam != CLOCK_TIMER) return FALSE;
            ShowCounts();
            return handled();
        case WM_SIZE:
            Layout();
            return handled();
        case WM_GETMINMAXINFO:
            OnGetMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lParam));
            return handled();
        case WM_CLOSE:
            OnClose();
            return handled();
        case WM_DESTROY:
            OnDestroy();
            return FALSE;
        case WM_DPICHANGED:
            return OnDpiChanged(wParam, lParam) ? handled() : FALSE;
        case WM_SCALE_TO_DPI:
            ScaleToDpi();
            Layout();
            return handled();
        case WM_RUN_POSTED:
            m_Posted.RunAll();
            return handled();
        default:
            return FALSE;
    }
}

BOOL StationWindow::OnInitDialog() {
    m_List = GetDlgItem(m_Window, IDC_STATION_LIST);
    SetWindowTextW(m_Window, Wide(WindowCaption() + Translate(texts::TITLE_SUFFIX)).c_str());
    m_Dpi.Start(m_Window);
    if (!m_Icons.Load(m_Dpi.Dpi(), m_Window)) {
        SendMessageW(m_Window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_Icon));
        SendMessageW(m_Window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_Icon));
    }

    const std::pair<int, const char*> labels[] = {
        {IDC_STATION_MODE, Translate(texts::MODE)},
        {IDC_STATION_UPDATE, Translate(texts::MODE_UPDATE)},
        {IDC_STATION_VERIFY, Translate(texts::MODE_VERIFY)},
        {IDC_STATION_FORCE, Translate(texts::FORCE)},
        {IDC_STATION_EXPORT, Translate(texts::EXPORT)},
        {IDC_STATION_FAILED_LABEL, Translate(texts::COUNT_FAILED)},
        {IDC_STATION_PER_HOUR_LABEL, Translate(texts::PER_HOUR)},
        {IDC_STATION_SINCE_LABEL, Translate(texts::SINCE_START)},
        {IDC_STATION_LIST_LABEL, Translate(texts::LIST)},
        {IDC_STATION_RECORDS_LABEL, Translate(texts::RECORDS)},
    };
    for (const auto& [id, text] : labels) SetControlText(id, text);
    // The list's own name too, for what reads it rather than its label.
    SetWindowTextW(m_List, Wide(Translate(texts::LIST)).c_str());
    CheckRadioButton(m_Window, IDC_STATION_UPDATE, IDC_STATION_VERIFY,
                     m_Settings.verb == Verb::Verify ? IDC_STATION_VERIFY : IDC_STATION_UPDATE);
    CheckDlgButton(m_Window, IDC_STATION_FORCE, m_Settings.force ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(m_Window, IDC_STATION_FORCE), m_Settings.verb == Verb::Install);

    ListView_SetExtendedListViewStyle(m_List,
                                      LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP);
    for (int column = 0; column < COLUMNS; ++column) {
        std::wstring header = Wide(Translate(HEADERS[column]));
        LVCOLUMNW format{};
        format.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        format.fmt = LVCFMT_LEFT;
        format.cx = 0;
        format.pszText = header.data();
        format.iSubItem = column;
        SendMessageW(m_List, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
                     reinterpret_cast<LPARAM>(&format));
    }

    ScaleToDpi();
    ShowCounts();
    ShowStatus();
    // The window at its template's size, grown where its texts need more.
    Layout();
    RECT client{};
    GetClientRect(m_Window, &client);
    if (client.right < m_MinimumClient.cx || client.bottom < m_MinimumClient.cy) {
        RECT frame{};
        GetWindowRect(m_Window, &frame);
        SetWindowPos(m_Window, nullptr, 0, 0,
                     frame.right - frame.left + std::max(0L, m_MinimumClient.cx - client.right),
                     frame.bottom - frame.top + std::max(0L, m_MinimumClient.cy - client.bottom),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetTimer(m_Window, CLOCK_TIMER, 1000, nullptr);
    m_Controller->Start();
    return TRUE;
}

void StationWindow::OnCommand(int id, int code) {
    if (code != BN_CLICKED) return;
    switch (id) {
        case IDC_STATION_UPDATE:
        case IDC_STATION_VERIFY:
            OnModeClicked();
            break;
        case IDC_STATION_FORCE:
            OnForceClicked();
            break;
        case IDC_STATION_EXPORT:
            OnExport();
            break;
        default:
            // Esc (IDCANCEL) does not close the station: only the close box does.
            break;
    }
}

LRESULT StationWindow::OnCustomDraw(NMLVCUSTOMDRAW& draw) {
    switch (draw.nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
            return CDRF_NOTIFYSUBITEMDRAW;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
            break;
        default:
            return CDRF_DODEFAULT;
    }
    const auto row = static_cast<std::size_t>(draw.nmcd.dwItemSpec);
    if (row >= m_Rows.size()) return CDRF_DODEFAULT;
    const Row& shown = m_Rows[row];
    LookColours colours = ColoursOf(shown.look);
    if (ListView_GetItemState(m_List, static_cast<int>(row), LVIS_SELECTED) != 0) {
        const bool focused = GetFocus() == m_List;
        colours = {GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT),
                   GetSysColor(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE)};
    }
    const int column = draw.iSubItem;
    if (column == RESULT || column == PROGRESS) {
        RECT cell{};
        if (!ListView_GetSubItemRect(m_List, static_cast<int>(row), column, LVIR_BOUNDS, &cell))
            return CDRF_DODEFAULT;
        const UINT dpi = m_Dpi.Dpi();
        if (column == RESULT)
            DrawResultCell(draw.nmcd.hdc, cell, m_ResultIcons, shown.look, shown.cells[RESULT],
                           colours.text, colours.background, Scaled(4, dpi));
        else
            DrawProgressCell(draw.nmcd.hdc, cell, shown.percent, shown.cells[PROGRESS],
                             colours.background, Scaled(2, dpi));
        return CDRF_SKIPDEFAULT;
    }
    draw.clrText = colours.text;
    draw.clrTextBk = colours.background;
    return CDRF_NEWFONT;
}

HBRUSH StationWindow::OnColourStatic(HDC dc, HWND control) {
    // A record that could not be written shows in the failure's colour, beside the error icon.
    if (control != GetDlgItem(m_Window, IDC_STATION_STATUS) || !m_RecordsFailed) return nullptr;
    SetTextColor(dc, ColoursOf(ResultLook::Failed).text);
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return GetSysColorBrush(COLOR_BTNFACE);
}

void StationWindow::OnClose() {
    // Closing never cuts an accessory short: while some are handled the window stays up, says
    // so, and closes by itself once they end.
    if (m_Stopped) {
        EndDialog(m_Window, IDOK);
        return;
    }
    if (!m_CloseAsked) {
        m_CloseAsked = true;
        for (const int id : {IDC_STATION_UPDATE, IDC_STATION_VERIFY, IDC_STATION_FORCE})
            EnableWindow(GetDlgItem(m_Window, id), FALSE);
        m_Controller->Close();
    }
    ShowStatus();
}

void StationWindow::OnDestroy() {
    KillTimer(m_Window, CLOCK_TIMER);
    m_Posted.Close();
}

bool StationWindow::OnDpiChanged(WPARAM wParam, LPARAM lParam) {
    // The window moved to a monitor of another scale: the dialog manager (or DialogDpi) rescales
    // the controls and their font; then the icons, the rows and the columns follow, and the
    // layout from the new font.
    const bool rescaled = m_Dpi.OnDpiChanged(m_Window, wParam, lParam);
    m_Icons.Load(m_Dpi.Dpi(), m_Window);
    PostMessageW(m_Window, WM_SCALE_TO_DPI, 0, 0);
    return rescaled;
}

void StationWindow::OnGetMinMaxInfo(MINMAXINFO& info) {
    if (m_MinimumClient.cx <= 0) return;
    RECT frame{};
    RECT client{};
    GetWindowRect(m_Window, &frame);
    GetClientRect(m_Window, &client);
    info.ptMinTrackSize.x = m_MinimumClient.cx + (frame.right - frame.left) - client.right;
    info.ptMinTrackSize.y = m_MinimumClient.cy + (frame.bottom - frame.top) - client.bottom;
}

void StationWindow::ScaleToDpi() {
    const UINT dpi = m_Dpi.Dpi();
    const int icon = SystemMetricForDpi(SM_CXSMICON, dpi);
    if (HIMAGELIST icons = MakeResultIcons(icon)) {
        if (m_ResultIcons != nullptr) ImageList_Destroy(m_ResultIcons);
        m_ResultIcons = icons;
    }
    // The rows as high as the icons and a little more; the list takes its small images' height
    // for its rows (their width, one pixel, is all that the first column gives them).
    const int rowHeight = std::max<int>(icon, TextExtent(m_List, L"Xy").cy) + Scaled(4, dpi);
    if (HIMAGELIST rows = ImageList_Create(1, rowHeight, ILC_COLOR32, 0, 0)) {
        ListView_SetImageList(m_List, rows, LVSIL_SMALL);
        if (m_RowHeight != nullptr) ImageList_Destroy(m_RowHeight);
        m_RowHeight = rows;
    }
    // The columns as wide as their headers and the texts they will hold, then as their rows'.
    for (int column = 0; column < COLUMNS; ++column) ListView_SetColumnWidth(m_List, column, 0);
    m_MessageFit = 0;
    for (int column = 0; column < COLUMNS; ++column)
        FitColumn(column, Wide(Translate(HEADERS[column])));
    for (const char* word : {texts::UPDATING, texts::VERIFYING, "updated", "already current",
                             "failed", "no access", "verified", "differs", "other version"})
        FitColumn(RESULT, Wide(UserCatalog().Translate(word)));
    for (const int column : {FROM, TO}) FitColumn(column, Wide(FormatVersion(0xFF95)));
    const std::wstring full = Wide(FormatText(Translate(texts::PERCENT), {"100"}));
    FitColumn(PROGRESS, full + full + full);
    for (std::size_t row = 0; row < m_Rows.size(); ++row)
        for (int column = 0; column < COLUMNS; ++column)
            FitColumn(column, m_Rows[row].cells[column]);
    // The status line's icon.
    m_StatusIcon = nullptr;
    ShowStatus();
}

void StationWindow::Layout() {
    if (m_List == nullptr) return;
    m_MinimumClient = PlaceStationControls(m_Window, m_Dpi.Dpi());
    FillLastColumn();
}

void StationWindow::FitColumn(int column, const std::wstring& text) {
    const UINT dpi = m_Dpi.Dpi();
    // The list's own margins on both sides of a cell's text, and the Result's icon.
    int width = static_cast<int>(TextExtent(m_List, text).cx) + Scaled(16, dpi);
    if (column == RESULT) width += SystemMetricForDpi(SM_CXSMICON, dpi) + Scaled(4, dpi);
    if (column == ACCESSORY) width += Scaled(4, dpi);  // the rows' one-pixel image and its gap
    if (column == MESSAGE) {
        // The last column also takes what the others leave of the list's width.
        if (width <= m_MessageFit) return;
        m_MessageFit = width;
        FillLastColumn();
        return;
    }
    if (width > ListView_GetColumnWidth(m_List, column)) {
        ListView_SetColumnWidth(m_List, column, width);
        FillLastColumn();
    }
}

void StationWindow::FillLastColumn() {
    RECT client{};
    GetClientRect(m_List, &client);
    int left = client.right;
    for (int column = 0; column < MESSAGE; ++column)
        left -= ListView_GetColumnWidth(m_List, column);
    const int width = std::max(m_MessageFit, left);
    if (width != ListView_GetColumnWidth(m_List, MESSAGE))
        ListView_SetColumnWidth(m_List, MESSAGE, width);
}

void StationWindow::Show(const StationEvent& event) {
    using Kind = StationEvent::Kind;
    const std::size_t row = event.index;
    const bool known = row < m_Rows.size();
    switch (event.kind) {
        case Kind::Taken:
            AddRow(event);
            break;
        case Kind::Identified:
            if (known) SetCell(row, FROM, Wide(FormatVersion(event.engine.version)));
            break;
        case Kind::Progress:
            if (known) ShowProgress(row, event.engine.step, event.engine.steps);
            break;
        case Kind::Ended:
            if (known) ShowEnded(row, event);
            ShowCounts();
            ShowStatus();
            break;
        case Kind::Recorded:
            if (known) {
                m_Rows[row].recorded = true;
                ShowMessage(row);
            }
            break;
        case Kind::RecordsFailed:
            ShowStatus();
            // At once, and heard too: the station takes no accessory until it is fixed.
            MessageBeep(MB_ICONERROR);
            FlashWindow(m_Window, TRUE);
            break;
        case Kind::RecordsWritten:
        case Kind::Closing:
            ShowStatus();
            break;
        case Kind::Stopped:
            OnStopped();
            break;
    }
}

void StationWindow::AddRow(const StationEvent& event) {
    const std::size_t row = m_Rows.size();
    // Rows come in the order of the accessories' numbers.
    if (event.index != row) return;
    Row added;
    added.verb = event.verb;
    added.cells[ACCESSORY] = Wide(event.path);
    added.cells[RESULT] =
        Wide(event.verb == Verb::Verify ? Translate(texts::VERIFYING) : Translate(texts::UPDATING));
    m_Rows.push_back(added);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(row);
    item.pszText = m_Rows.back().cells[ACCESSORY].data();
    SendMessageW(m_List, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    FitColumn(ACCESSORY, added.cells[ACCESSORY]);
    SetCell(row, RESULT, added.cells[RESULT]);
    ShowProgress(row, 0, ProgressSteps(event.verb));
    ListView_EnsureVisible(m_List, static_cast<int>(row), FALSE);
    // A new row may have brought the vertical scroll bar.
    FillLastColumn();
    ShowCounts();
}

void StationWindow::SetCell(std::size_t row, int column, const std::wstring& text) {
    Row& shown = m_Rows[row];
    shown.cells[column] = text;
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = shown.cells[column].data();
    SendMessageW(m_List, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    FitColumn(column, text);
}

void StationWindow::ShowProgress(std::size_t row, int step, int steps) {
    const int percent = steps > 0 ? step * 100 / steps : 0;
    m_Rows[row].percent = percent;
    SetCell(row, PROGRESS, Wide(FormatText(Translate(texts::PERCENT), {std::to_string(percent)})));
}

void StationWindow::ShowEnded(std::size_t row, const StationEvent& event) {
    const EngineEvent& record = event.engine;
    // The word and the message in the user's language (the records keep them in English).
    const OutcomeEntry entry = DescribeOutcome(record.outcome, UserCatalog());
    Row& shown = m_Rows[row];
    shown.look = LookOfExitCode(entry.exitCode);
    SetCell(row, RESULT, Wide(entry.word));
    SetCell(row, FROM, VersionText(record.from));
    SetCell(row, TO, VersionText(record.to));
    if (entry.exitCode == EXIT_DONE) ShowProgress(row, 1, 1);
    shown.message = entry.message.text;
    std::replace(shown.message.begin(), shown.message.end(), '\n', ' ');
    shown.ended = true;
    shown.recorded = event.recorded;
    ShowMessage(row);
    // The row's colours.
    ListView_RedrawItems(m_List, static_cast<int>(row), static_cast<int>(row));
}

void StationWindow::ShowMessage(std::size_t row) {
    const Row& shown = m_Rows[row];
    if (!shown.ended) return;
    SetCell(row, MESSAGE,
            Wide(shown.recorded ? shown.message
                                : FormatText(Translate(texts::NOT_RECORDED), {shown.message})));
}

bool StationWindow::Verifying() const {
    return IsDlgButtonChecked(m_Window, IDC_STATION_VERIFY) == BST_CHECKED;
}

void StationWindow::ShowCounts() {
    const StationState state = m_Controller->State();
    const bool verify = Verifying();
    const StationCounts& counts = state.Counts(verify ? Verb::Verify : Verb::Install);
    const bool relabelled =
        WindowText(GetDlgItem(m_Window, IDC_STATION_DONE_LABEL)) !=
        Wide(verify ? Translate(texts::COUNT_VERIFIED) : Translate(texts::COUNT_UPDATED));
    SetControlText(IDC_STATION_DONE_LABEL,
                   verify ? Translate(texts::COUNT_VERIFIED) : Translate(texts::COUNT_UPDATED));
    SetControlText(IDC_STATION_NOTHING_LABEL,
                   verify ? Translate(texts::COUNT_OTHER) : Translate(texts::COUNT_CURRENT));
    SetControlText(IDC_STATION_DONE, std::to_string(counts.done));
    SetControlText(IDC_STATION_NOTHING, std::to_string(counts.nothing));
    SetControlText(IDC_STATION_FAILED, std::to_string(counts.failed));
    const auto elapsed = std::chrono::steady_clock::now() - state.since;
    char perHour[32];
    std::snprintf(perHour, sizeof perHour, "%.0f", AccessoriesPerHour(state.Ended(), elapsed));
    SetControlText(IDC_STATION_PER_HOUR, perHour);
    SetControlText(IDC_STATION_SINCE, Elapsed(elapsed));
    SetControlText(IDC_STATION_RECORDS,
                   Utf8(m_Records.FileAt(std::chrono::system_clock::now()).wstring()));
    // The labels' widths moved the fields.
    if (relabelled) Layout();
}

void StationWindow::ShowStatus() {
    const StationState state = m_Controller->State();
    std::string text;
    const bool failed = !state.recordsProblem.empty();
    if (m_CloseAsked && state.underWay > 0) {
        text = FormatText(Translate(texts::WAITING_TO_CLOSE), {std::to_string(state.underWay)});
    } else if (failed) {
        text = FormatText(Translate(texts::RECORDS_STOPPED), {state.recordsProblem});
    } else {
        text = Translate(texts::WATCHING);
        if (Verifying()) text += std::string(" ") + Translate(texts::VERIFYING_NOTE);
    }
    const UINT dpi = m_Dpi.Dpi();
    const int size = SystemMetricForDpi(SM_CXSMICON, dpi);
    // A shared system icon, at the small icon's size for the DPI: never destroyed.
    const bool iconChanged = m_StatusIcon == nullptr || failed != m_RecordsFailed;
    m_RecordsFailed = failed;
    if (iconChanged) {
        m_StatusIcon = static_cast<HICON>(
            LoadImageW(nullptr, MAKEINTRESOURCEW(failed ? ERROR_ICON : INFORMATION_ICON),
                       IMAGE_ICON, size, size, LR_SHARED));
        SendDlgItemMessageW(m_Window, IDC_STATION_STATUS_ICON, STM_SETICON,
                            reinterpret_cast<WPARAM>(m_StatusIcon), 0);
    }
    HWND status = GetDlgItem(m_Window, IDC_STATION_STATUS);
    if (WindowText(status) != Wide(text)) {
        SetWindowTextW(status, Wide(text).c_str());
        // The text may take more lines, or fewer.
        Layout();
    }
    InvalidateRect(status, nullptr, TRUE);
}

void StationWindow::OnModeClicked() {
    const Verb verb = Verifying() ? Verb::Verify : Verb::Install;
    m_Controller->SetVerb(verb);
    EnableWindow(GetDlgItem(m_Window, IDC_STATION_FORCE), verb == Verb::Install && !m_CloseAsked);
    ShowCounts();
    ShowStatus();
}

void StationWindow::OnForceClicked() {
    const bool checked = IsDlgButtonChecked(m_Window, IDC_STATION_FORCE) == BST_CHECKED;
    if (!checked &&
        Ask(FormatText(Translate(texts::FORCE_QUESTION), {FormatVersion(FIRMWARE_FILE_VERSION)}),
            Translate(texts::FORCE_CAPTION), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    CheckDlgButton(m_Window, IDC_STATION_FORCE, checked ? BST_UNCHECKED : BST_CHECKED);
    m_Controller->SetForce(!checked);
}

int StationWindow::Ask(const std::string& text, const std::string& caption, UINT type) {
    return MessageBoxW(m_Window, Wide(text).c_str(), Wide(caption).c_str(), type);
}

void StationWindow::OnExport() {
    // Two filters, each as its name and its pattern, the list ending with an empty name.
    const std::wstring csv = Wide(Translate(texts::EXPORT_CSV));
    const std::wstring jsonLines = Wide(Translate(texts::EXPORT_JSON_LINES));
    std::wstring filters = csv + L'\0' + L"*.csv" + L'\0' + jsonLines + L'\0' + L"*.jsonl" + L'\0';
    SYSTEMTIME today{};
    GetLocalTime(&today);
    char name[48];
    std::snprintf(name, sizeof name, "records-%04u-%02u-%02u.csv", today.wYear, today.wMonth,
                  today.wDay);
    wchar_t file[MAX_PATH] = {};
    lstrcpynW(file, Wide(name).c_str(), MAX_PATH);
    const std::wstring caption = Wide(Translate(texts::EXPORT_CAPTION));
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_Window;
    dialog.lpstrFilter = filters.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrTitle = caption.c_str();
    dialog.lpstrDefExt = L"csv";
    dialog.Flags =
        OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (!GetSaveFileNameW(&dialog)) return;
    std::wstring chosen = file;
    const bool csvChosen = dialog.nFilterIndex != 2;
    if (!EndsWith(chosen, L".csv") && !EndsWith(chosen, L".jsonl") &&
        chosen.find(L'.', chosen.find_last_of(L"\\/") + 1) == std::wstring::npos)
        chosen += csvChosen ? L".csv" : L".jsonl";
    // The form follows the name: CSV for .csv, JSON Lines otherwise.
    const std::vector<EngineEvent> results = m_Controller->Results();
    const std::string text =
        EndsWith(chosen, L".csv") ? RecordsCsv(results) : RecordsJsonLines(results);
    const std::string problem = SaveWhole(chosen, text);
    if (!problem.empty())
        Ask(FormatText(Translate(texts::EXPORT_FAILED), {Utf8(chosen), problem}),
            Translate(texts::EXPORT_CAPTION), MB_OK | MB_ICONWARNING);
}

void StationWindow::OnStopped() {
    m_Stopped = true;
    KillTimer(m_Window, CLOCK_TIMER);
    ShowCounts();
    ShowStatus();
    const StationState state = m_Controller->State();
    if (state.unrecorded > 0 &&
        Ask(FormatText(Translate(texts::UNRECORDED_TEXT), {std::to_string(state.unrecorded)}),
            Translate(texts::UNRECORDED_CAPTION),
            MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON1) == IDYES)
        OnExport();
    if (m_CloseAsked) EndDialog(m_Window, IDOK);
}

void StationWindow::SetControlText(int id, const std::string& text) {
    HWND control = GetDlgItem(m_Window, id);
    const std::wstring wide = Wide(text);
    // Unchanged texts are left alone: no flicker, and nothing new for a screen reader to say.
    if (control != nullptr && WindowText(control) != wide) SetWindowTextW(control, wide.c_str());
}

}  // namespace tarnwick
