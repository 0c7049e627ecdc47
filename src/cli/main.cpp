// tarnwick-updater-cli over the real HID stack (hidapi, or the program's own backend on Windows).
#include <iostream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "control/Interruption.h"
#include "control/Language.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

#include "device/WindowsHidBackend.h"
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "device/HidapiBackend.h"
#endif

namespace {

#if defined(_WIN32)
using SystemHidBackend = tarnwick::WindowsHidBackend;
#else
using SystemHidBackend = tarnwick::HidapiBackend;
#endif

tarnwick::Interruption g_Interruption;

#if defined(_WIN32)
// Called on a thread of its own by the console.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    g_Interruption.Raise();
    return TRUE;
}

void TakeSignals() {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
#else
// Ctrl+C (SIGINT) and SIGTERM go to a thread of their own, which raises the interruption: no code
// runs in a signal handler, and the tool's waits end at once. Before any other thread starts, so
// that every thread has them blocked.
void TakeSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        for (;;) {
            int signal = 0;
            if (sigwait(&signals, &signal) == 0) g_Interruption.Raise();
        }
    }).detach();
}
#endif

bool StdoutIsTerminal() {
#if defined(_WIN32)
    if (!_isatty(_fileno(stdout))) return false;
    // The bars are redrawn with escape codes, which the console understands once asked to.
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return GetConsoleMode(console, &mode) &&
           SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
#else
    return isatty(STDOUT_FILENO) == 1;
#endif
}

#if defined(_WIN32)
// The texts are UTF-8: a console shows them as such while the tool runs, and gets its own code
// page back at the end. (English is ASCII, and leaves the console alone.)
class ConsoleCodePage {
  public:
    explicit ConsoleCodePage(bool utf8) : m_Before(utf8 ? GetConsoleOutputCP() : 0) {
        if (m_Before != 0) SetConsoleOutputCP(CP_UTF8);
    }
    ~ConsoleCodePage() {
        if (m_Before != 0) SetConsoleOutputCP(m_Before);
    }
    ConsoleCodePage(const ConsoleCodePage&) = delete;
    ConsoleCodePage& operator=(const ConsoleCodePage&) = delete;

  private:
    const UINT m_Before;
};
#else
struct ConsoleCodePage {
    explicit ConsoleCodePage(bool) {}
};
#endif

}  // namespace

int main(int argc, char* argv[]) {
    const ConsoleCodePage codePage(!tarnwick::UseSystemLanguage().empty());
    TakeSignals();
    const std::vector<std::string> args(argv + 1, argv + argc);
    SystemHidBackend backend;
    tarnwick::cli::CliEnvironment env{.backend = backend,
                                      .out = std::cout,
                                      .err = std::cerr,
                                      .terminal = StdoutIsTerminal(),
                                      .interruption = &g_Interruption};
    return tarnwick::cli::RunCli(args, env);
}
