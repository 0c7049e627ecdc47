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
//
// Every command but gone first waits up to 10 s for the dialog to appear. Exit status 0 when the
// dialog (and what was asked) was found, 1 when not, 2 for a wrong call.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

HWND FindDialog() {
    return FindWindowA("#32770", CAPTION);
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

int Usage() {
    std::fprintf(stderr,
                 "usage: tarnwick-dialog-probe state | wait KEY=VALUE [ms] | centre ID | closebox |"
                 " rect [ID] | owned CAPTION [ms] | no-owned [ms] | menu [ms] | syscommand N |"
                 " gone [ms] |"
                 " layout [CAPTION]\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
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
        std::fprintf(stderr, "tarnwick-dialog-probe: no window \"%s\"\n", CAPTION);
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
    return Usage();
}
