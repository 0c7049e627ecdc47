// tarnwick-updater: the program. Its command line: -h/--help and -v/--version, --station (with
// --records FILE and --demo), besides the options of Qt itself (such as -platform); anything else
// ends it with status 2. Without a display, or with one that cannot be opened, it says so and ends
// with status 1.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include "qt/DisplayCheck.h"
#endif
#include "DemoHub.h"
#include "control/Language.h"
#include "control/RecordsFile.h"
#include "device/HidapiBackend.h"
#include "qt/StationWindow.h"
#include "qt/UpdateFirmwareDlg.h"
#include "update/FirmwareRelease.h"

namespace {

constexpr const char* PROGRAM = "tarnwick-updater";

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

// A text that the catalog has given (UTF-8).
QString Ui(const char* text) {
    return QString::fromUtf8(text);
}

void SetNames() {
    QCoreApplication::setApplicationName(QString::fromLatin1(PROGRAM));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
}

// Qt's own words (the command line's "Usage:", a field's context menu) in the language chosen, from
// Qt's catalogs where the system has them (Debian: qt6-translations-l10n).
void LoadQtTexts(const std::string& language) {
    if (language.empty()) return;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_") + QString::fromStdString(language),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

// What the command line asks for beyond the dialog.
struct Asked {
    bool station = false;
    bool demo = false;
    QString records;  // empty: the daily file
};

// Reads the arguments that the application object left (it takes Qt's own). Returns the status to
// end with when they ask for no window (help, version, a wrong option), or nothing to go on.
std::optional<int> HandleCommandLine(Asked& asked) {
    const QString release =
        QString::fromStdString(tarnwick::FormatVersion(tarnwick::FIRMWARE_FILE_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        Ui(tarnwick::Translate("Brings the firmware of the Velmor Tarnwick for Zandrel "
                               "USB accessory up to the release\nbuilt into the program "
                               "(%1). With no option, it opens its window."))
            .arg(release));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  Ui(tarnwick::Translate("Show this help and exit.")));
    const QCommandLineOption version(
        {QStringLiteral("v"), QStringLiteral("version")},
        Ui(tarnwick::Translate(
            "Show the program's version and the firmware release built in, and exit.")));
    const QCommandLineOption station(
        QStringLiteral("station"),
        QStringLiteral("Open the station window: each accessory plugged in is updated once, "
                       "several at a time,\nwith counters and a record of each result."));
    const QCommandLineOption records(
        QStringLiteral("records"),
        QStringLiteral("With --station: append the records to FILE instead of the day's file "
                       "in\n~/.local/state/tarnwick-updater."),
        QStringLiteral("FILE"));
    const QCommandLineOption demo(
        QStringLiteral("demo"),
        QStringLiteral("With --station: over a simulated hub of accessories, for a look without "
                       "the hardware."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(station);
    parser.addOption(records);
    parser.addOption(demo);

    const auto wrong = [](const QString& message) {
        Print(stderr, QStringLiteral("%1: %2\n").arg(QString::fromLatin1(PROGRAM), message) +
                          Ui(tarnwick::Translate("Try '%1 --help' for its options.\n"))
                              .arg(QString::fromLatin1(PROGRAM)));
        return 2;
    };
    if (!parser.parse(QCoreApplication::arguments())) return wrong(parser.errorText());
    if (parser.isSet(help)) {
        Print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        Print(stdout, QStringLiteral("%1 %2\n").arg(QString::fromLatin1(PROGRAM),
                                                    QStringLiteral(TARNWICK_VERSION)) +
                          Ui(tarnwick::Translate("Firmware release built in: %1\n")).arg(release));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return wrong(Ui(tarnwick::Translate("unexpected argument '%1'."))
                         .arg(parser.positionalArguments().constFirst()));
    asked.station = parser.isSet(station);
    asked.demo = parser.isSet(demo);
    asked.records = parser.value(records);
    for (const QCommandLineOption* option : {&records, &demo}) {
        if (parser.isSet(*option) && !asked.station)
            return wrong(
                QStringLiteral("--%1 goes with --station.").arg(option->names().constFirst()));
    }
    if (parser.isSet(records) && asked.records.isEmpty())
        return wrong(QStringLiteral("--records needs a file."));
    return std::nullopt;
}

// Whether Qt has a platform to show the window on. Where it has none, building the QApplication
// would abort the program; elsewhere than on X11 and Wayland there is always the native one.
bool HasPlatform(int argc, char* argv[]) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "-platform" || argument == "--platform") return true;
    }
    return false;
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return true;
#endif
}

// Why the window cannot be shown, or nothing when Qt can open its display.
std::optional<QString> DisplayProblem(int argc, char* argv[]) {
    if (!HasPlatform(argc, argv))
        return Ui(tarnwick::Translate(
            "no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set)"));
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const tarnwick::DisplayCheck check = tarnwick::CheckDisplay(argc, argv);
    if (!check.reachable)
        return Ui(tarnwick::Translate("cannot open the display \"%1\""))
            .arg(QString::fromLocal8Bit(check.display.c_str()));
#endif
    return std::nullopt;
}

// The station window until it closes (when the accessories under way have ended).
int RunStation(const Asked& asked) {
    std::filesystem::path file;
    if (!asked.records.isEmpty()) {
        file = asked.records.toStdWString();
    } else if (asked.demo) {
        // The demo's results are no bench's records.
        file = QDir::temp()
                   .filePath(QStringLiteral("tarnwick-updater-demo-records.jsonl"))
                   .toStdWString();
    }
    std::optional<tarnwick::RecordsFile> records;
    if (!file.empty()) {
        records.emplace(tarnwick::RecordsFile::Fixed(file));
    } else {
        const std::filesystem::path folder = tarnwick::DefaultRecordsFolder();
        if (folder.empty()) {
            Print(stderr, QStringLiteral("%1: no folder for the records (HOME is not set): name a "
                                         "file with --records.\n")
                              .arg(QString::fromLatin1(PROGRAM)));
            return 2;
        }
        records.emplace(tarnwick::RecordsFile::Daily(folder));
    }
    std::unique_ptr<tarnwick::demo::DemoHub> hub;
    std::unique_ptr<tarnwick::HidapiBackend> hidapi;
    tarnwick::HidBackend* backend = nullptr;
    if (asked.demo) {
        hub = std::make_unique<tarnwick::demo::DemoHub>();
        backend = &hub->Backend();
    } else {
        hidapi = std::make_unique<tarnwick::HidapiBackend>();
        backend = hidapi.get();
    }
    tarnwick::StationWindow window(*backend, std::move(*records));
    window.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string language = tarnwick::UseSystemLanguage();
    if (const std::optional<QString> problem = DisplayProblem(argc, argv)) {
        // Help and version need no display: read the command line without one.
        const QCoreApplication application(argc, argv);
        SetNames();
        LoadQtTexts(language);
        Asked asked;
        if (const std::optional<int> status = HandleCommandLine(asked)) return *status;
        Print(stderr, QStringLiteral("%1: %2\n").arg(QString::fromLatin1(PROGRAM), *problem));
        return 1;
    }

    QApplication application(argc, argv);
    SetNames();
    LoadQtTexts(language);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(PROGRAM));
    Asked asked;
    if (const std::optional<int> status = HandleCommandLine(asked)) return *status;
    if (asked.station) return RunStation(asked);
    // The main dialog, modally; the program ends when it closes.
    tarnwick::HidapiBackend backend;
    {
        tarnwick::CUpdateFirmwareDlg dlg(backend);
        dlg.exec();
    }
    return 0;
}
