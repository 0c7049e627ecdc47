// tarnwick-dialog-probe.exe: reads the Windows program's dialog from another process, for the GUI
// check under wine. It only looks: clicks and keys come from outside, as a user's would.
//
//   tarnwick-dialog-probe state               the fields, the Update button and the progress bar
//   tarnwick-dialog-probe wait KEY=VALUE [ms]  waits until state shows that, else prints the state
//   tarnwick-dialog-probe centre ID            the screen point in the middle of control ID
//   tarnwick-dialog-probe closebox             the screen point in the middle of the close box
//   tarnwick-dialog-probe rect [ID]            the dialog's window rectangle, or that of control
//                                              ID, on the screen: x y width height
//   tarnwick-dialog-probe owned CAPTION [ms]   waits for a window owned by the dialog with that
//                                              caption; prints its texts and its OK button's centre
//   tarnwick-dialog-probe no-owned [ms]        waits until the dialog owns no visible window
//   tarnwick-dialog-probe syscommand N         posts WM_SYSCOMMAND N to the dialog
//   tarnwick-dialog-probe menu [ms]            waits until a pop-up menu (the system menu) shows
//   tarnwick-dialog-probe gone [ms]            waits until the dialog has no window any more
//   tarnwick-dialog-probe layout [CAPTION]     the client size of the dialog (or of the box with
//                                              that caption that it owns) and its DPI, then each
//                                              control in creation order: ID, class and place in
//                                              the client area in pixels (x y width height)
//   tarnwick-dialog-probe sysmenu              the entries of the dialog's system menu in UTF-8
//                                              (read in its process: PrintSystemMenu)
//   tarnwick-dialog-probe texts [CAPTION]      the texts of the dialog (or of the box with that
//                                              caption that it owns) in UTF-8, each with the size
//                                              it takes in the dialog's font and the room its
//                                              control gives it (PrintTexts)
//
// With --station first, each command reads the station window (--station) instead, and two more:
//
//   tarnwick-dialog-probe --station station    the counters (label, number, and the name and value
//                                              that a screen reader gets), the mode, the force
//                                              flag, the status, the records' file, the list's
//                                              name, its width and its columns', and its rows,
//                                              each cell's text
//   tarnwick-dialog-probe --station fit        each text in UTF-8 with its size (measured in the
//                                              control's font) and its control's room, each text
//                                              that does not fit, then how many were measured
//   tarnwick-dialog-probe --station close-watch FROM TEXT [ms]
//                                              waits for a row that has just begun to update an
//                                              accessory from version FROM (at most 10 %): prints
//                                              its path (for a close at once); then waits until
//                                              the status begins with TEXT, and prints it, and
//                                              then until the window is gone: prints how long
//                                              after that it went, or that it went first
//
// Before the command, --caption TEXT names the dialog by another caption than the English one
// (the dialog in another language). Every command but gone first waits up to 10 s for the dialog
// to appear. Exit status 0 when the dialog (and what was asked) was found, 1 when not, 2 for a
// wrong call.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "resource.h"

namespace {

// The release that the program under test has built in, from its build
// (-DTARNWICK_RELEASE="V1.00").
#ifndef TARNWICK_RELEASE
#error "TARNWICK_RELEASE must name the built-in release"
#endif
const char* const DIALOG_CAPTION = "Velmor Tarnwick Updater for Zandrel " TARNWICK_RELEASE;
const char* const STATION_CAPTION =
    "Velmor Tarnwick Updater for Zandrel " TARNWICK_RELEASE " - Station";
constexpr UINT TEXT_TIMEOUT_MS = 2000;

// The window that the commands read: the dialog, or with --station the station window; by the
// English caption unless --caption gives another (in another language).
const char* g_Caption = DIALOG_CAPTION;
std::wstring g_WideCaption;

HWND FindDialog() {
    return g_WideCaption.empty() ? FindWindowA("#32770", g_Caption)
                                 : FindWindowW(L"#32770", g_WideCaption.c_str());
}

// A control's text, read through WM_GETTEXT, which reaches another process's window.
std::string TextOf(HWND window) {
    char text[512] = {};
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG, TEXT_TIMEOUT_MS, &copied))
        return "?";
    std::string escaped;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\n')
            escaped += "\\n";
        else if (*c != '\r')
            escaped += *c;
    }
    return escaped;
}

std::vector<std::string> StateLines(HWND dialog) {
    const auto item = [dialog](int id) { return GetDlgItem(dialog, id); };
    DWORD_PTR position = 0;
    SendMessageTimeoutA(item(1017), PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, TEXT_TIMEOUT_MS, &position);
    return {
        "device=" + TextOf(item(1014)),
        "deviceVersion=" + TextOf(item(1008)),
        "fileVersion=" + TextOf(item(1010)),
        std::string("update=") + (IsWindowEnabled(item(1000)) ? "enabled" : "disabled"),
        "progress=" + std::to_string(static_cast<int>(position)),
    };
}

void Print(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Polls f every 50 ms until it returns true or timeoutMs has passed.
template <typename F>
bool WaitFor(F f, int timeoutMs) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    for (;;) {
        if (f()) return true;
        if (GetTickCount64() >= end) return false;
        Sleep(50);
    }
}

void PrintCentre(const RECT& rect) {
    std::printf("%ld %ld\n", (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    std::fflush(stdout);
}

struct OwnedSearch {
    HWND owner;
    const char* caption;  // null: any visible window
    HWND found;
};

BOOL CALLBACK FindOwned(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<OwnedSearch*>(param);
    if (GetWindow(window, GW_OWNER) != search->owner || !IsWindowVisible(window)) return TRUE;
    if (search->caption != nullptr) {
        char caption[256] = {};
        GetWindowTextA(window, caption, sizeof caption);
        if (std::strcmp(caption, search->caption) != 0) return TRUE;
    }
    search->found = window;
    return FALSE;
}

HWND Owned(HWND owner, const char* caption) {
    OwnedSearch search{owner, caption, nullptr};
    EnumWindows(FindOwned, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK PrintStatic(HWND child, LPARAM) {
    char className[64] = {};
    GetClassNameA(child, className, sizeof className);
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    // An icon's static holds the icon's resource ID, not a text.
    if (_stricmp(className, "Static") == 0 && (style & SS_TYPEMASK) != SS_ICON) {
        const std::string text = TextOf(child);
        if (!text.empty()) std::printf("text=%s\n", text.c_str());
    }
    return TRUE;
}

// "client=W H", "dpi=N", then "control=ID CLASS X Y W H" for each child, in creation order (the
// dialog manager creates them in template order).
void PrintLayout(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    std::printf("client=%ld %ld\n", client.right, client.bottom);
    std::printf("dpi=%u\n", GetDpiForWindow(window));
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        char className[64] = {};
        GetClassNameA(child, className, sizeof className);
        RECT rect;
        GetWindowRect(child, &rect);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
        std::printf("control=%d %s %ld %ld %ld %ld\n", static_cast<short>(GetDlgCtrlID(child)),
                    className, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    }
    std::fflush(stdout);
}

// --- The station window ---

std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                        nullptr, nullptr);
    return text;
}

std::wstring WideTextOf(HWND window) {
    wchar_t text[1024] = {};
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG, TEXT_TIMEOUT_MS, &copied))
        return L"?";
    return text;
}

// The texts of a list view in another process: its messages take pointers into that process's
// memory, so the item and the text go through a buffer made there.
class RemoteList {
  public:
    explicit RemoteList(HWND list) : m_List(list) {
        DWORD id = 0;
        GetWindowThreadProcessId(list, &id);
        m_Process =
            OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id);
        if (m_Process != nullptr)
            m_Remote = static_cast<char*>(VirtualAllocEx(m_Process, nullptr, BUFFER,
                                                         MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
    ~RemoteList() {
        if (m_Remote != nullptr) VirtualFreeEx(m_Process, m_Remote, 0, MEM_RELEASE);
        if (m_Process != nullptr) CloseHandle(m_Process);
    }
    RemoteList(const RemoteList&) = delete;
    RemoteList& operator=(const RemoteList&) = delete;

    bool Ready() const { return m_Remote != nullptr; }
    int Rows() const { return static_cast<int>(SendMessageW(m_List, LVM_GETITEMCOUNT, 0, 0)); }
    int Columns() const {
        auto header = reinterpret_cast<HWND>(SendMessageW(m_List, LVM_GETHEADER, 0, 0));
        return header != nullptr ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0))
                                 : 0;
    }
    int Width(int column) const {
        return static_cast<int>(SendMessageW(m_List, LVM_GETCOLUMNWIDTH, column, 0));
    }
    std::wstring Cell(int row, int column) {
        LVITEMW item{};
        item.iSubItem = column;
        return Fetch(&item, sizeof item, &item.pszText, &item.cchTextMax, LVM_GETITEMTEXTW, row);
    }
    std::wstring Header(int column) {
        LVCOLUMNW format{};
        format.mask = LVCF_TEXT;
        return Fetch(&format, sizeof format, &format.pszText, &format.cchTextMax, LVM_GETCOLUMNW,
                     column);
    }

  private:
    static constexpr SIZE_T BUFFER = 4096;
    static constexpr SIZE_T TEXT_AT = 512;  // the text after the structure

    // Sends message with the structure (whose text pointer and size are *text and *size) copied
    // into the buffer there, and reads the text back.
    std::wstring Fetch(void* structure, SIZE_T size, LPWSTR* text, int* length, UINT message,
                       int index) {
        if (!Ready()) return L"?";
        *text = reinterpret_cast<LPWSTR>(m_Remote + TEXT_AT);
        *length = static_cast<int>((BUFFER - TEXT_AT) / sizeof(wchar_t));
        wchar_t empty = L'\0';
        if (!WriteProcessMemory(m_Process, m_Remote, structure, size, nullptr) ||
            !WriteProcessMemory(m_Process, m_Remote + TEXT_AT, &empty, sizeof empty, nullptr))
            return L"?";
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(m_List, message, static_cast<WPARAM>(index),
                                 reinterpret_cast<LPARAM>(m_Remote), SMTO_ABORTIFHUNG,
                                 TEXT_TIMEOUT_MS, &result))
            return L"?";
        std::vector<wchar_t> read(static_cast<std::size_t>(*length) + 1, L'\0');
        if (!ReadProcessMemory(m_Process, m_Remote + TEXT_AT, read.data(),
                               static_cast<SIZE_T>(*length) * sizeof(wchar_t), nullptr))
            return L"?";
        read.back() = L'\0';
        return read.data();
    }

    HWND m_List;
    HANDLE m_Process = nullptr;
    char* m_Remote = nullptr;
};

// What a screen reader is told of a window: its name and value (MSAA, oleacc.dll looked up at
// run time, so that the probe imports only the system's core DLLs); "?" where it cannot tell.
const IID ACCESSIBLE = {
    0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

std::pair<std::string, std::string> Accessible(HWND window) {
    using FromWindow = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);
    static const auto fromWindow = [] {
        HMODULE oleacc = LoadLibraryW(L"oleacc.dll");
        return oleacc != nullptr ? reinterpret_cast<FromWindow>(reinterpret_cast<void*>(
                                       GetProcAddress(oleacc, "AccessibleObjectFromWindow")))
                                 : nullptr;
    }();
    std::pair<std::string, std::string> told{"?", "?"};
    IAccessible* object = nullptr;
    if (fromWindow == nullptr ||
        FAILED(fromWindow(window, static_cast<DWORD>(OBJID_CLIENT), ACCESSIBLE,
                          reinterpret_cast<void**>(&object))) ||
        object == nullptr)
        return told;
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    if (SUCCEEDED(object->get_accName(self, &text)))
        told.first = text != nullptr ? Narrow(text) : "";
    SysFreeString(text);
    text = nullptr;
    if (SUCCEEDED(object->get_accValue(self, &text)))
        told.second = text != nullptr ? Narrow(text) : "";
    SysFreeString(text);
    object->Release();
    return told;
}

// The path of a row of the list that has just begun to update an accessory from version from,
// or an empty text.
std::string JustBegun(HWND list, const std::string& from) {
    RemoteList rows(list);
    for (int row = 0; row < rows.Rows(); ++row) {
        if (Narrow(rows.Cell(row, 1)) != "updating" || Narrow(rows.Cell(row, 2)) != from) continue;
        if (std::atoi(Narrow(rows.Cell(row, 4)).c_str()) <= 10) return Narrow(rows.Cell(row, 0));
    }
    return {};
}

int CloseWatch(HWND window, const std::string& from, const std::string& status, int timeoutMs) {
    HWND list = GetDlgItem(window, IDC_STATION_LIST);
    std::string path;
    if (!WaitFor([&] { return !(path = JustBegun(list, from)).empty(); }, timeoutMs)) {
        std::printf("no row began to update from %s\n", from.c_str());
        return 1;
    }
    std::printf("updating=%s\n", path.c_str());
    std::fflush(stdout);
    std::string shown;
    const bool said = WaitFor(
        [&] {
            shown = Narrow(WideTextOf(GetDlgItem(window, IDC_STATION_STATUS)));
            return !IsWindow(window) || shown.rfind(status, 0) == 0;
        },
        timeoutMs);
    if (!said || !IsWindow(window)) {
        std::printf("gone=first\nstatus=%s\n", shown.c_str());
        return 1;
    }
    std::printf("status=%s\n", shown.c_str());
    std::fflush(stdout);
    const ULONGLONG seen = GetTickCount64();
    if (!WaitFor([&] { return !IsWindow(window); }, timeoutMs)) {
        std::printf("gone=never\n");
        return 1;
    }
    std::printf("gone=%llu\n", GetTickCount64() - seen);
    return 0;
}

void PrintStation(HWND window) {
    const auto item = [window](int id) { return GetDlgItem(window, id); };
    for (int label = IDC_STATION_DONE_LABEL; label <= IDC_STATION_SINCE_LABEL; label += 2) {
        const auto [name, value] = Accessible(item(label + 1));
        std::printf("counter=%s=%s=%s=%s\n", Narrow(WideTextOf(item(label))).c_str(),
                    Narrow(WideTextOf(item(label + 1))).c_str(), name.c_str(), value.c_str());
    }
    std::printf("mode=%s\n", IsDlgButtonChecked(window, IDC_STATION_VERIFY) == BST_CHECKED
                                 ? "verify"
                                 : "update");
    std::printf(
        "force=%s,%s\n",
        IsDlgButtonChecked(window, IDC_STATION_FORCE) == BST_CHECKED ? "checked" : "unchecked",
        IsWindowEnabled(item(IDC_STATION_FORCE)) ? "enabled" : "disabled");
    std::printf("status=%s\n", Narrow(WideTextOf(item(IDC_STATION_STATUS))).c_str());
    std::printf("records=%s\n", Narrow(WideTextOf(item(IDC_STATION_RECORDS))).c_str());
    std::printf("list=%s\n", Accessible(item(IDC_STATION_LIST)).first.c_str());
    RemoteList list(item(IDC_STATION_LIST));
    const int columns = list.Columns();
    std::string header = "columns=";
    for (int column = 0; column < columns; ++column) {
        if (column > 0) header += '\t';
        header += Narrow(list.Header(column));
    }
    std::printf("%s\n", header.c_str());
    RECT inside{};
    GetClientRect(item(IDC_STATION_LIST), &inside);
    std::printf("widths=%ld:", inside.right);
    for (int column = 0; column < columns; ++column) std::printf(" %d", list.Width(column));
    std::printf("\n");
    for (int row = 0; row < list.Rows(); ++row) {
        std::string cells = "row=";
        for (int column = 0; column < columns; ++column) {
            if (column > 0) cells += '\t';
            cells += Narrow(list.Cell(row, column));
        }
        std::printf("%s\n", cells.c_str());
    }
    std::fflush(stdout);
}

// Measures texts as a window shows them: in its own font where this process can read it (a font
// is the other process's object), else in the dialogs' font at the window's DPI.
class TextMeasure {
  public:
    TextMeasure(HWND control, UINT dpi) : m_Dc(CreateCompatibleDC(nullptr)) {
        LOGFONTW font{};
        auto shown = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        m_Own = shown != nullptr &&
                GetObjectW(shown, sizeof font, &font) == static_cast<int>(sizeof font);
        if (!m_Own) {
            font = {};
            font.lfHeight = -MulDiv(8, static_cast<int>(dpi), 72);
            font.lfCharSet = DEFAULT_CHARSET;
            lstrcpynW(font.lfFaceName, L"MS Shell Dlg 2", LF_FACESIZE);
        }
        m_Font = CreateFontIndirectW(&font);
        m_Old = SelectObject(m_Dc, m_Font);
        m_Face = Narrow(font.lfFaceName) + " " + std::to_string(font.lfHeight);
    }
    // The font measured with, and whose it is.
    std::string Font() const { return m_Face + (m_Own ? " (the window's)" : " (at the DPI)"); }
    ~TextMeasure() {
        SelectObject(m_Dc, m_Old);
        DeleteObject(m_Font);
        DeleteDC(m_Dc);
    }
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;

    SIZE Line(const std::wstring& text) const {
        SIZE size{0, 0};
        GetTextExtentPoint32W(m_Dc, text.empty() ? L" " : text.c_str(),
                              text.empty() ? 1 : static_cast<int>(text.size()), &size);
        if (text.empty()) size.cx = 0;
        return size;
    }
    // The text broken into lines of at most width pixels, as a static shows it.
    SIZE Wrapped(const std::wstring& text, int width) const {
        RECT rect{0, 0, width, 0};
        DrawTextW(m_Dc, text.c_str(), -1, &rect,
                  DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
        return {rect.right, rect.bottom};
    }

  private:
    HDC m_Dc;
    bool m_Own = false;
    std::string m_Face;
    HFONT m_Font = nullptr;
    HGDIOBJ m_Old = nullptr;
};

std::string Escaped(const std::wstring& text);

// Prints "text=ID KIND W H ROOM_W ROOM_H TEXT" for each text measured (in UTF-8, as PrintTexts
// does; KIND: the control's class, check, group, button, or the list's header and cell) and
// "unfit=ID KIND "TEXT" needs W x H, has W x H" for each one that does not fit, then "measured=N".
void PrintFit(HWND window) {
    const UINT dpi = GetDpiForWindow(window);
    const auto scaled = [dpi](int pixels) { return MulDiv(pixels, static_cast<int>(dpi), 96); };
    int measured = 0;
    const auto judge = [&](int id, const char* kind, const std::wstring& text, SIZE need,
                           SIZE room) {
        ++measured;
        std::printf("text=%d %s %ld %ld %ld %ld %s\n", id, kind, need.cx, need.cy, room.cx, room.cy,
                    Escaped(text).c_str());
        if (need.cx <= room.cx && need.cy <= room.cy) return;
        std::printf("unfit=%d %s \"%s\" needs %ld x %ld, has %ld x %ld\n", id, kind,
                    Narrow(text).c_str(), need.cx, need.cy, room.cx, room.cy);
    };
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) continue;
        char className[64] = {};
        GetClassNameA(child, className, sizeof className);
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        const int id = static_cast<short>(GetDlgCtrlID(child));
        RECT box{};
        GetClientRect(child, &box);
        const SIZE room{box.right, box.bottom};
        const TextMeasure measure(child, dpi);
        if (measured == 0) std::printf("font=%s\n", measure.Font().c_str());
        const std::wstring text = WideTextOf(child);
        if (_stricmp(className, "Static") == 0) {
            if ((style & SS_TYPEMASK) == SS_ICON || text.empty()) continue;
            judge(id, className, text, measure.Wrapped(text, room.cx), room);
        } else if (_stricmp(className, "Button") == 0) {
            const SIZE line = measure.Line(text);
            switch (style & BS_TYPEMASK) {
                case BS_GROUPBOX:
                    judge(id, "group", text, {line.cx + scaled(16), line.cy}, room);
                    break;
                case BS_CHECKBOX:
                case BS_AUTOCHECKBOX:
                case BS_RADIOBUTTON:
                case BS_AUTORADIOBUTTON:
                    judge(id, "check", text,
                          {GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi) + scaled(3) + line.cx,
                           line.cy},
                          room);
                    break;
                default:
                    judge(id, "button", text, {line.cx + scaled(8), line.cy + scaled(2)}, room);
                    break;
            }
        } else if (_stricmp(className, "Edit") == 0) {
            const auto margins = static_cast<DWORD>(SendMessageW(child, EM_GETMARGINS, 0, 0));
            const SIZE line = measure.Line(text);
            judge(id, className, text, {line.cx + LOWORD(margins) + HIWORD(margins), line.cy},
                  room);
        } else if (_stricmp(className, "SysListView32") == 0) {
            RemoteList list(child);
            const int columns = list.Columns();
            // A cell's text between the list's margins; the Result's beside its icon.
            const int margins = scaled(12);
            for (int column = 0; column < columns; ++column) {
                const int width = list.Width(column);
                const std::wstring header = list.Header(column);
                judge(id, "header", header, {measure.Line(header).cx + margins, 0}, {width, 0});
                const int icon = column == 1 ? GetSystemMetricsForDpi(SM_CXSMICON, dpi) : 0;
                for (int row = 0; row < list.Rows(); ++row) {
                    const std::wstring cell = list.Cell(row, column);
                    judge(id, "cell", cell, {measure.Line(cell).cx + margins + icon, 0},
                          {width, 0});
                }
            }
        }
    }
    std::printf("measured=%d\n", measured);
    std::fflush(stdout);
}

// --- The texts and the room their controls give them (texts) ---

// In UTF-8 on one line: newlines as \n, no CRs.
std::string Escaped(const std::wstring& text) {
    std::string escaped;
    for (const char c : Narrow(text)) {
        if (c == '\n')
            escaped += "\\n";
        else if (c != '\r')
            escaped += c;
    }
    return escaped;
}

struct OwnedSearchW {
    HWND owner;
    const wchar_t* caption;
    HWND found;
};

BOOL CALLBACK FindOwnedW(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<OwnedSearchW*>(param);
    if (GetWindow(window, GW_OWNER) != search->owner || !IsWindowVisible(window)) return TRUE;
    wchar_t caption[256] = {};
    GetWindowTextW(window, caption, 256);
    if (std::wcscmp(caption, search->caption) != 0) return TRUE;
    search->found = window;
    return FALSE;
}

// The visible window with that caption (in any language) that owner owns, or null.
HWND OwnedW(HWND owner, const wchar_t* caption) {
    OwnedSearchW search{owner, caption, nullptr};
    EnumWindows(FindOwnedW, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The font that the dialog manager makes from the templates' FONT 8, "MS Shell Dlg" at dpi (the
// dialog's own font handle belongs to its process); PrintTexts gives its base units, which must be
// those of the dialog's layout.
HFONT DialogFont(UINT dpi) {
    return CreateFontW(-MulDiv(8, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                       FALSE, DEFAULT_CHARSET, 0, 0, PROOF_QUALITY, FF_DONTCARE, L"MS Shell Dlg");
}

SIZE Extent(HDC dc, const std::wstring& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

// The text as a button or a static shows it: an & marks the next character, && is one &.
std::wstring WithoutPrefix(const std::wstring& text) {
    std::wstring shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

// "caption=TEXT", "dpi=N", "client=W H", "font=W H" (the base units of the dialog font made here),
// then "text=ID CLASS W H ROOM_W ROOM_H TEXT" for each child with a text, in the dialog font: the
// size the text takes as its control draws it, and the room the control gives it.
//   static        drawn with word breaks in its client area (SS_LEFT, SS_CENTER, SS_RIGHT): the
//                 wrapped text's width and height against the client area's
//   push button   one line inside its frame: the client area less two edges on each side
//   group box     its title on the frame, 7 px (at 96 dpi) in from either end
//   edit          one line: the client area (inside its border) less the edit's margins
void PrintTexts(HWND window) {
    const UINT dpi = GetDpiForWindow(window);
    HDC dc = GetDC(nullptr);
    HFONT font = DialogFont(dpi);
    HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const SIZE letters = Extent(dc, L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    RECT client;
    GetClientRect(window, &client);
    std::printf("caption=%s\ndpi=%u\nclient=%ld %ld\nfont=%ld %ld\n",
                Escaped(WideTextOf(window)).c_str(), dpi, client.right, client.bottom,
                (letters.cx / 26 + 1) / 2, metrics.tmHeight);
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        const std::wstring text = WideTextOf(child);
        if (text.empty()) continue;
        wchar_t className[64] = {};
        GetClassNameW(child, className, 64);
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        RECT area;
        GetClientRect(child, &area);
        SIZE size{}, room{area.right, area.bottom};
        std::wstring shown = text;
        if (lstrcmpiW(className, L"Static") == 0) {
            const LONG type = style & SS_TYPEMASK;
            if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT) continue;
            UINT format = DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS;
            if (style & SS_NOPREFIX)
                format |= DT_NOPREFIX;
            else
                shown = WithoutPrefix(text);
            RECT drawn{0, 0, area.right, 0};
            DrawTextW(dc, text.c_str(), -1, &drawn, format);
            size = {drawn.right, drawn.bottom};
        } else if (lstrcmpiW(className, L"Button") == 0) {
            shown = WithoutPrefix(text);
            size = Extent(dc, shown);
            if ((style & BS_TYPEMASK) == BS_GROUPBOX) {
                room.cx -= 2 * MulDiv(7, static_cast<int>(dpi), 96);
            } else {
                room.cx -= 4 * GetSystemMetricsForDpi(SM_CXEDGE, dpi);
                room.cy -= 4 * GetSystemMetricsForDpi(SM_CYEDGE, dpi);
            }
        } else {
            size = Extent(dc, text);
            if (lstrcmpiW(className, L"Edit") == 0) {
                DWORD_PTR margins = 0;
                SendMessageTimeoutW(child, EM_GETMARGINS, 0, 0, SMTO_ABORTIFHUNG, TEXT_TIMEOUT_MS,
                                    &margins);
                room.cx -= LOWORD(margins) + HIWORD(margins);
            }
        }
        std::printf("text=%d %s %ld %ld %ld %ld %s\n", static_cast<short>(GetDlgCtrlID(child)),
                    Narrow(className).c_str(), size.cx, size.cy, room.cx, room.cy,
                    Escaped(shown).c_str());
    }
    SelectObject(dc, previous);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    std::fflush(stdout);
}

// --- The system menu (sysmenu) ---

// Prints "menu=ID TEXT" (UTF-8) for each entry of the window's system menu with a text. A menu
// belongs to its process, so tarnwick-system-menu-reader.dll (beside the probe) reads it there:
// set as a message hook on the window's thread, it is loaded into that process and answers the
// message posted to the window through the shared memory made here.
bool PrintSystemMenu(HWND window) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring reader(path, length);
    reader = reader.substr(0, reader.find_last_of(L"\\/") + 1) + L"tarnwick-system-menu-reader.dll";
    HMODULE module = LoadLibraryW(reader.c_str());
    const auto hook = module != nullptr ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(
                                              GetProcAddress(module, "ReadSystemMenu")))
                                        : nullptr;
    if (hook == nullptr) {
        std::printf("no ReadSystemMenu in %s\n", Narrow(reader).c_str());
        return false;
    }
    constexpr DWORD SIZE = 65536;
    // Named after this process: other probes may ask other programs at the same time.
    const std::wstring asker = std::to_wstring(GetCurrentProcessId());
    HANDLE memory = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, SIZE,
                                       (L"Local\\TarnwickSystemMenu-" + asker).c_str());
    HANDLE read =
        CreateEventW(nullptr, TRUE, FALSE, (L"Local\\TarnwickSystemMenuRead-" + asker).c_str());
    HHOOK hooked =
        SetWindowsHookExW(WH_GETMESSAGE, hook, module, GetWindowThreadProcessId(window, nullptr));
    bool answered = false;
    if (memory != nullptr && read != nullptr && hooked != nullptr) {
        // Posted again until the hook answers: the first may come before it is in place there.
        const UINT ask = RegisterWindowMessageW(L"TarnwickReadSystemMenu");
        answered = WaitFor(
            [&] {
                PostMessageW(window, ask, GetCurrentProcessId(), 0);
                return WaitForSingleObject(read, 500) == WAIT_OBJECT_0;
            },
            10000);
    }
    if (answered) {
        if (const auto* view =
                static_cast<const char*>(MapViewOfFile(memory, FILE_MAP_READ, 0, 0, 0))) {
            DWORD size = 0;
            CopyMemory(&size, view, sizeof size);
            const std::string lines(view + sizeof size, std::min<DWORD>(size, SIZE - sizeof size));
            UnmapViewOfFile(view);
            std::size_t at = 0;
            for (std::size_t end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1)
                std::printf("menu=%s\n", lines.substr(at, end - at).c_str());
        }
    } else {
        std::printf("the system menu's reader did not answer\n");
    }
    std::fflush(stdout);
    if (hooked != nullptr) UnhookWindowsHookEx(hooked);
    if (read != nullptr) CloseHandle(read);
    if (memory != nullptr) CloseHandle(memory);
    return answered;
}

int Usage() {
    std::fprintf(
        stderr,
        "usage: tarnwick-dialog-probe state | wait KEY=VALUE [ms] | centre ID | closebox |"
        " rect [ID] | owned CAPTION [ms] | no-owned [ms] | menu [ms] | syscommand N |"
        " gone [ms] | layout [CAPTION] | texts [CAPTION] | sysmenu; --station first: the station"
        " window, and also station | fit | close-watch FROM TEXT [ms]; --caption TEXT first:"
        " the dialog of that caption\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The arguments in UTF-16 too: a caption in another language may not fit the ANSI code page.
    int wideCount = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    for (;;) {
        if (argc >= 2 && std::strcmp(argv[1], "--station") == 0) {
            g_Caption = STATION_CAPTION;
            --argc;
            ++argv;
            if (wide != nullptr) ++wide;
        } else if (wide != nullptr && wideCount >= argc && argc >= 3 &&
                   std::strcmp(argv[1], "--caption") == 0) {
            g_WideCaption = wide[2];
            argc -= 2;
            argv += 2;
            wide += 2;
        } else {
            break;
        }
    }
    if (argc < 2) return Usage();
    // Places in the screen's own pixels, whatever the display scale (as xdotool needs them).
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const std::string command = argv[1];
    const auto timeoutArg = [&](int index, int fallback) {
        return argc > index ? std::atoi(argv[index]) : fallback;
    };

    if (command == "gone") {
        return WaitFor([] { return FindDialog() == nullptr; }, timeoutArg(2, 5000)) ? 0 : 1;
    }

    // The program may still be starting: give its window some seconds to appear.
    HWND dialog = nullptr;
    if (!WaitFor([&] { return (dialog = FindDialog()) != nullptr; }, 10000)) {
        std::fprintf(stderr, "tarnwick-dialog-probe: no window \"%s\"\n",
                     g_WideCaption.empty() ? g_Caption : Narrow(g_WideCaption).c_str());
        return 1;
    }

    if (command == "state") {
        Print(StateLines(dialog));
        return 0;
    }
    if (command == "wait" && argc >= 3) {
        const std::string wanted = argv[2];
        std::vector<std::string> lines;
        const bool seen = WaitFor(
            [&] {
                lines = StateLines(dialog);
                for (const std::string& line : lines)
                    if (line == wanted) return true;
                return false;
            },
            timeoutArg(3, 10000));
        if (!seen) {
            std::printf("not seen: %s\n", wanted.c_str());
            Print(lines);
        }
        return seen ? 0 : 1;
    }
    if (command == "centre" && argc >= 3) {
        HWND control = GetDlgItem(dialog, std::atoi(argv[2]));
        RECT rect;
        if (control == nullptr || !GetWindowRect(control, &rect)) return 1;
        PrintCentre(rect);
        return 0;
    }
    if (command == "closebox") {
        // The close box sits at the right end of the caption bar, inside the dialog frame (a
        // sizing frame for the station window).
        RECT rect;
        GetWindowRect(dialog, &rect);
        const bool sizing = (GetWindowLongW(dialog, GWL_STYLE) & WS_THICKFRAME) != 0;
        const int frameX = GetSystemMetrics(sizing ? SM_CXSIZEFRAME : SM_CXFIXEDFRAME);
        const int frameY = GetSystemMetrics(sizing ? SM_CYSIZEFRAME : SM_CYFIXEDFRAME);
        const int buttonWidth = GetSystemMetrics(SM_CXSIZE);
        const int captionHeight = GetSystemMetrics(SM_CYCAPTION);
        std::printf("%ld %ld\n", rect.right - frameX - buttonWidth / 2 - 1,
                    rect.top + frameY + captionHeight / 2);
        return 0;
    }
    if (command == "rect") {
        HWND window = argc >= 3 ? GetDlgItem(dialog, std::atoi(argv[2])) : dialog;
        RECT rect;
        if (window == nullptr || !GetWindowRect(window, &rect)) return 1;
        std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top);
        return 0;
    }
    if (command == "owned" && argc >= 3) {
        HWND owned = nullptr;
        if (!WaitFor([&] { return (owned = Owned(dialog, argv[2])) != nullptr; },
                     timeoutArg(3, 10000))) {
            std::printf("no window \"%s\" owned by the dialog\n", argv[2]);
            return 1;
        }
        // Let the box finish its set-up (texts are set in its WM_INITDIALOG, before it shows).
        EnumChildWindows(owned, PrintStatic, 0);
        RECT rect;
        if (HWND ok = GetDlgItem(owned, IDOK); ok != nullptr && GetWindowRect(ok, &rect))
            std::printf("ok=%ld %ld\n", (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        std::fflush(stdout);
        return 0;
    }
    if (command == "no-owned") {
        return WaitFor([&] { return Owned(dialog, nullptr) == nullptr; }, timeoutArg(2, 5000)) ? 0
                                                                                               : 1;
    }
    if (command == "menu") {
        return WaitFor(
                   [] {
                       HWND menu = FindWindowA("#32768", nullptr);
                       return menu != nullptr && IsWindowVisible(menu);
                   },
                   timeoutArg(2, 5000))
                   ? 0
                   : 1;
    }
    if (command == "syscommand" && argc >= 3) {
        return PostMessageA(dialog, WM_SYSCOMMAND, std::strtoul(argv[2], nullptr, 0), 0) ? 0 : 1;
    }
    if (command == "sysmenu") {
        return PrintSystemMenu(dialog) ? 0 : 1;
    }
    if (command == "station") {
        // The screen reader's side of the window comes through COM.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        PrintStation(dialog);
        return 0;
    }
    if (command == "close-watch" && argc >= 4) {
        return CloseWatch(dialog, argv[2], argv[3], timeoutArg(4, 60000));
    }
    if (command == "fit") {
        PrintFit(dialog);
        return 0;
    }
    if (command == "layout") {
        HWND window = dialog;
        if (argc >= 3 &&
            !WaitFor([&] { return (window = Owned(dialog, argv[2])) != nullptr; }, 10000)) {
            std::printf("no window \"%s\" owned by the dialog\n", argv[2]);
            return 1;
        }
        PrintLayout(window);
        return 0;
    }
    if (command == "texts" && wide != nullptr) {
        HWND window = dialog;
        if (argc >= 3 &&
            !WaitFor([&] { return (window = OwnedW(dialog, wide[2])) != nullptr; }, 10000)) {
            std::printf("no window \"%s\" owned by the dialog\n", Narrow(wide[2]).c_str());
            return 1;
        }
        PrintTexts(window);
        return 0;
    }
    return Usage();
}
