// tarnwick-updater-cli over the real HID stack (hidapi, or the program's own backend on Windows).
#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#if defined(_WIN32)
#include <io.h>
#include <windows.h>

#include "device/WindowsHidBackend.h"
#else
#include <unistd.h>

#include "device/HidapiBackend.h"
#endif

namespace {

#if defined(_WIN32)
using SystemHidBackend = tarnwick::WindowsHidBackend;
#else
using SystemHidBackend = tarnwick::HidapiBackend;
#endif

std::atomic<bool> g_Interrupted{false};

void OnInterrupt(int) {
    g_Interrupted = true;
}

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

}  // namespace

int main(int argc, char* argv[]) {
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::signal(SIGINT, OnInterrupt);
    const std::vector<std::string> args(argv + 1, argv + argc);
    SystemHidBackend backend;
    tarnwick::cli::CliEnvironment env{.backend = backend,
                                      .out = std::cout,
                                      .err = std::cerr,
                                      .terminal = StdoutIsTerminal(),
                                      .interrupted = &g_Interrupted};
    return tarnwick::cli::RunCli(args, env);
}
