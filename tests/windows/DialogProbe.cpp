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
//   tarnwick-dialog-probe texts [CAPTION]      the texts of the dialog (or of the box with that
//                                              caption that it owns) in UTF-8, each with the size
//                                              it takes in the dialog's font and the room its
//                                              control gives it (PrintTexts)
//
// Before the command, --caption TEXT names the dialog by another caption than the English one
// (the dialog in another language). Every command but gone first waits up to 10 s for the dialog
// to appear. Exit status 0 when the dialog (and what was asked) was found, 1 when not, 2 for a
// wrong call.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// The release that the program under test has built in, from its build
// (-DTARNWICK_RELEASE="V1.00").
#ifndef TARNWICK_RELEASE
#error "TARNWICK_RELEASE must name the built-in release"
#endif
const char* const CAPTION = "Velmor Tarnwick Updater for Zandrel " TARNWICK_RELEASE;
constexpr UINT TEXT_TIMEOUT_MS = 2000;

// The dialog's caption: the English one unless --caption gives another.
std::wstring g_Caption;

HWND FindDialog() {
    return g_Caption.empty() ? FindWindowA("#32770", CAPTION)
                             : FindWindowW(L"#32770", g_Caption.c_str());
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

// --- The texts and the room their controls give them (texts) ---

std::string Utf8Of(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
    return utf8;
}

// A window's text through WM_GETTEXT in UTF-16, which reaches another process's window.
std::wstring WideTextOf(HWND window) {
    wchar_t text[1024] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        TEXT_TIMEOUT_MS, &copied);
    return text;
}

// In UTF-8 on one line: newlines as \n, no CRs.
std::string Escaped(const std::wstring& text) {
    std::string escaped;
    for (const char c : Utf8Of(text)) {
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
                    Utf8Of(className).c_str(), size.cx, size.cy, room.cx, room.cy,
                    Escaped(shown).c_str());
    }
    SelectObject(dc, previous);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    std::fflush(stdout);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: tarnwick-dialog-probe state | wait KEY=VALUE [ms] | centre ID | closebox |"
                 " rect [ID] | owned CAPTION [ms] | no-owned [ms] | menu [ms] | syscommand N |"
                 " gone [ms] |"
                 " layout [CAPTION] | texts [CAPTION]\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The arguments in UTF-16 too: a caption in another language may not fit the ANSI code page.
    int wideCount = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    if (wide != nullptr && wideCount == argc && argc >= 3 &&
        std::strcmp(argv[1], "--caption") == 0) {
        g_Caption = wide[2];
        argc -= 2;
        argv += 2;
        wide += 2;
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
                     g_Caption.empty() ? CAPTION : Utf8Of(g_Caption).c_str());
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
        // The close box sits at the right end of the caption bar, inside the dialog frame.
        RECT rect;
        GetWindowRect(dialog, &rect);
        const int frameX = GetSystemMetrics(SM_CXFIXEDFRAME);
        const int frameY = GetSystemMetrics(SM_CYFIXEDFRAME);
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
            std::printf("no window \"%s\" owned by the dialog\n", Utf8Of(wide[2]).c_str());
            return 1;
        }
        PrintTexts(window);
        return 0;
    }
    return Usage();
}
