// tarnwick-updater: the program. Its command line: -h/--help and -v/--version, besides the options
// of Qt itself (such as -platform); anything else ends it with status 2. Without a display, or
// with one that cannot be opened, it says so and ends with status 1.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <optional>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include "qt/DisplayCheck.h"
#endif
#include "control/Language.h"
#include "device/HidapiBackend.h"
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

// Reads the arguments that the application object left (it takes Qt's own). Returns the status to
// end with when they ask for no window (help, version, a wrong option), or nothing to go on.
std::optional<int> HandleCommandLine() {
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
    parser.addOption(help);
    parser.addOption(version);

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

}  // namespace

int main(int argc, char* argv[]) {
    const std::string language = tarnwick::UseSystemLanguage();
    if (const std::optional<QString> problem = DisplayProblem(argc, argv)) {
        // Help and version need no display: read the command line without one.
        const QCoreApplication application(argc, argv);
        SetNames();
        LoadQtTexts(language);
        if (const std::optional<int> status = HandleCommandLine()) return *status;
        Print(stderr, QStringLiteral("%1: %2\n").arg(QString::fromLatin1(PROGRAM), *problem));
        return 1;
    }

    QApplication application(argc, argv);
    SetNames();
    LoadQtTexts(language);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(PROGRAM));
    if (const std::optional<int> status = HandleCommandLine()) return *status;
    // The main dialog, modally; the program ends when it closes.
    tarnwick::HidapiBackend backend;
    {
        tarnwick::CUpdateFirmwareDlg dlg(backend);
        dlg.exec();
    }
    return 0;
}
