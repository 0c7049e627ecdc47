// tarnwick-updater.exe: the Windows program, on the program's own Windows HID backend. With no
// option it runs the main dialog modally, and ends when the dialog closes; with --station the
// station window (--records FILE, --demo: src/win32/ProgramOptions.h), until it closes.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DemoHub.h"
#include "control/Language.h"
#include "control/RecordsFile.h"
#include "device/WindowsHidBackend.h"
#include "win32/ProgramOptions.h"
#include "win32/StationTexts.h"
#include "win32/StationWindow.h"
#include "win32/UpdateFirmwareDlg.h"
#include "win32/WideText.h"

namespace {

namespace texts = tarnwick::station_texts;

// The program has no console: what it has to say goes into a box.
void Say(const std::string& text, UINT icon) {
    MessageBoxW(nullptr, tarnwick::Wide(text).c_str(),
                tarnwick::Wide(tarnwick::Translate(texts::OPTIONS_CAPTION)).c_str(), MB_OK | icon);
}

std::vector<std::wstring> Arguments() {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments;
    for (int i = 1; argv != nullptr && i < count; ++i) arguments.emplace_back(argv[i]);
    if (argv != nullptr) LocalFree(argv);
    return arguments;
}

// The station window until it closes (when the accessories under way have ended).
int RunStation(const tarnwick::ProgramOptions& options) {
    std::filesystem::path file = options.records;
    if (file.empty() && options.demo) {
        // The demo's results are no bench's records.
        wchar_t temp[MAX_PATH + 1] = {};
        if (GetTempPathW(MAX_PATH + 1, temp) > 0)
            file = std::filesystem::path(temp) / L"tarnwick-updater-demo-records.jsonl";
    }
    std::optional<tarnwick::RecordsFile> records;
    if (!file.empty()) {
        records.emplace(tarnwick::RecordsFile::Fixed(file));
    } else {
        const std::filesystem::path folder = tarnwick::DefaultRecordsFolder();
        if (folder.empty()) {
            Say(tarnwick::Translate(texts::NO_RECORDS_FOLDER), MB_ICONERROR);
            return 2;
        }
        records.emplace(tarnwick::RecordsFile::Daily(folder));
    }
    std::unique_ptr<tarnwick::demo::DemoHub> hub;
    std::unique_ptr<tarnwick::WindowsHidBackend> windows;
    tarnwick::HidBackend* backend = nullptr;
    if (options.demo) {
        hub = std::make_unique<tarnwick::demo::DemoHub>();
        backend = &hub->Backend();
    } else {
        windows = std::make_unique<tarnwick::WindowsHidBackend>();
        backend = windows.get();
    }
    tarnwick::StationWindow window(*backend, std::move(*records));
    return window.DoModal() == -1 ? 1 : 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    tarnwick::UseSystemLanguage();
    tarnwick::ProgramOptions options;
    if (const std::string problem = tarnwick::ReadProgramOptions(Arguments(), options);
        !problem.empty()) {
        Say(problem + "\n\n" + tarnwick::Translate(texts::USAGE), MB_ICONERROR);
        return 2;
    }
    if (options.help) {
        Say(tarnwick::Translate(texts::USAGE), MB_ICONINFORMATION);
        return 0;
    }
    if (options.station) return RunStation(options);
    tarnwick::WindowsHidBackend backend;
    tarnwick::CUpdateFirmwareDlg dlg(backend);
    dlg.DoModal();
    return 0;
}
