// tarnwick-e2e-scenarios: runs inside the test machine, whose kernel has dummy_hcd, usbhid and
// hidraw, the scenarios of tests/e2e/scenarios.json on their Linux faces. A scenario plugs the
// virtual accessory in (a USB device) with the options the list gives, runs the program's main
// dialog on the real hidapi backend (linux-dialog) or the command line (linux-cli), acts as the
// user would, and checks what the program shows and what the accessory got against the outcomes,
// flash and timing the list gives. The steps of each scenario are here, once.
// Prints a line per check, "E2E-PHYS <scenario> <device> <HID_PHYS>" for each device plugged in,
// then "E2E-RESULT <scenario> PASS" or "E2E-RESULT <scenario> FAIL".
// Usage: tarnwick-e2e-scenarios SCENARIOS_JSON ACCESSORY_PROGRAM WORK_DIR SCENARIO
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AccessoryProcess.h"
#include "ExpectedMessages.h"
#include "control/Texts.h"
#include "device/HidapiBackend.h"
#include "qt/UpdateFirmwareDlg.h"
#include "update/FirmwareRelease.h"

extern char** environ;

using namespace std::chrono_literals;

namespace tarnwick::e2e {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

class Checks {
  public:
    explicit Checks(std::string scenario) : m_Scenario(std::move(scenario)) {}

    bool That(bool ok, const std::string& what, const std::string& detail = {}) {
        if (ok) {
            std::printf("  ok: %s\n", what.c_str());
        } else {
            std::printf("  FAILED: %s%s%s\n", what.c_str(), detail.empty() ? "" : ": ",
                        detail.c_str());
            m_Failed = true;
        }
        std::fflush(stdout);
        return ok;
    }

    int Finish() {
        std::printf("E2E-RESULT %s %s\n", m_Scenario.c_str(), m_Failed ? "FAIL" : "PASS");
        std::fflush(stdout);
        return m_Failed ? 1 : 0;
    }

  private:
    std::string m_Scenario;
    bool m_Failed = false;
};

// Reads and dismisses the dialog's message boxes as a user would, and notes when each showed.
class MessageReader : public QObject {
  public:
    struct Message {
        QString text;
        QString caption;
        Clock::time_point shown;
    };

    MessageReader() {
        m_Timer.setInterval(5);
        connect(&m_Timer, &QTimer::timeout, this, &MessageReader::Poll);
        m_Timer.start();
    }

    std::vector<Message> messages;

  private:
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        messages.push_back({box->text(), box->windowTitle(), Clock::now()});
        box->accept();
    }

    QTimer m_Timer;
};

// Runs the dialog's event loop until the condition holds or the time runs out.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::string Quoted(const QString& text) {
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return "\"" + shown.toStdString() + "\"";
}

std::string SecondsText(double seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// The program's main dialog on the real hidapi backend, with the program's own timings.
class DialogUnderTest {
  public:
    DialogUnderTest() : m_Dialog(m_Backend) { m_Dialog.show(); }

    CUpdateFirmwareDlg& Dialog() { return m_Dialog; }
    QString Device() { return Edit(CUpdateFirmwareDlg::IDC_DEVICE)->text(); }
    QString DeviceVersion() { return Edit(CUpdateFirmwareDlg::IDC_DEVICE_VERSION)->text(); }
    QString FileVersion() { return Edit(CUpdateFirmwareDlg::IDC_FILE_VERSION)->text(); }
    bool UpdateEnabled() {
        return m_Dialog.findChild<QPushButton*>(QString::number(CUpdateFirmwareDlg::IDC_UPDATE))
            ->isEnabled();
    }
    int Progress() {
        return m_Dialog.findChild<QProgressBar*>(QString::number(CUpdateFirmwareDlg::IDC_PROGRESS))
            ->value();
    }
    bool ShowsAccessory() { return Device() == QLatin1String(DEVICE_NAME_TEXT); }
    bool Cleared() { return Device().isEmpty() && DeviceVersion().isEmpty() && !UpdateEnabled(); }
    std::string Fields() {
        return "Device " + Quoted(Device()) + ", Device Version " + Quoted(DeviceVersion()) +
               ", Update " + (UpdateEnabled() ? "enabled" : "disabled");
    }

    // Waits until the monitor shows the accessory (it searches about once a second).
    bool WaitShown(Checks& checks) {
        const bool shown = WaitUntil([this] { return ShowsAccessory(); }, 15s);
        checks.That(shown, "the dialog shows the accessory", Fields());
        return shown;
    }

    // Clicks Update and returns once the update has ended (its message box answered).
    Clock::time_point ClickUpdate() {
        const auto start = Clock::now();
        m_Dialog.OnBnClickedUpdate();
        return start;
    }

    // Closes the dialog: it must be gone, and its monitor stopped, within limit seconds.
    void Close(Checks& checks, double limit = 2.0) {
        const auto start = Clock::now();
        m_Dialog.close();
        const double took = Seconds(Clock::now() - start);
        checks.That(!m_Dialog.isVisible() && !m_Dialog.Monitor().IsRunning() && took < limit,
                    "the dialog closes and its monitor stops within " + SecondsText(limit) + " s",
                    "after " + std::to_string(took) + " s");
    }

  private:
    QLineEdit* Edit(int id) { return m_Dialog.findChild<QLineEdit*>(QString::number(id)); }

    HidapiBackend m_Backend;
    CUpdateFirmwareDlg m_Dialog;
};

struct Setup {
    std::string accessoryProgram;
    std::string workDir;
    std::string cliProgram;    // tarnwick-updater-cli, beside this program
    std::string guiProgram;    // tarnwick-updater, beside it too
    std::string readerPlugin;  // libtarnwick-station-reader.so (StationReader.cpp), beside it too
};

// How an update's result ends each face, by the name scenarios.json gives it: the message that
// the dialog's box and the command line show, and the command line's exit code.
struct ExpectedOutcome {
    UpdateResult result;
    int exitCode;
};

const std::map<std::string, ExpectedOutcome>& OutcomesByName() {
    static const std::map<std::string, ExpectedOutcome> outcomes{
        {"Ok", {UpdateResult::Ok, 0}},
        {"VersionEqual", {UpdateResult::VersionEqual, 2}},
        {"DataFailed", {UpdateResult::DataFailed, 1}},
        {"ChecksumReadFailed", {UpdateResult::ChecksumReadFailed, 1}},
        {"NotAccessory", {UpdateResult::NotAccessory, 3}},
        {"Verified", {UpdateResult::Verified, 0}},
        {"OtherVersion", {UpdateResult::OtherVersion, 2}},
    };
    return outcomes;
}

// One row of scenarios.json, on the face it runs on here.
struct Scenario {
    std::string name;
    std::string face;  // linux-dialog or linux-cli
    nlohmann::json row;

    // The virtual accessory's options (of the one named, when there are several), the release
    // built in for RELEASE.
    std::vector<std::string> Accessory(const std::string& which = {}) const {
        const nlohmann::json& options =
            which.empty() ? row.at("accessory") : row.at("accessories").at(which);
        char release[8];
        std::snprintf(release, sizeof release, "0x%04X", unsigned{test::EXPECTED_RELEASE});
        std::vector<std::string> result;
        for (const auto& option : options) {
            const auto text = option.get<std::string>();
            result.push_back(text == "RELEASE" ? std::string(release) : text);
        }
        return result;
    }
    ExpectedOutcome Outcome(std::size_t index = 0) const {
        return OutcomesByName().at(row.at("outcomes").at(index).get<std::string>());
    }
    std::size_t OutcomeCount() const { return row.at("outcomes").size(); }
    std::string Flash() const {
        return row.at("flash").is_string() ? row.at("flash").get<std::string>() : "";
    }
    // A bound of this face's timing, in seconds (element index of a pair).
    double Timing(const std::string& bound, std::size_t index = 0) const {
        const nlohmann::json& value = row.at("timing").at(face).at(bound);
        return value.is_array() ? value.at(index).get<double>() : value.get<double>();
    }
};

std::optional<AccessoryEvent> Find(const std::vector<AccessoryEvent>& events,
                                   const std::function<bool(const AccessoryEvent&)>& match,
                                   bool last = false) {
    std::optional<AccessoryEvent> found;
    for (const AccessoryEvent& event : events) {
        if (!match(event)) continue;
        found = event;
        if (!last) break;
    }
    return found;
}

bool IsCommandTo(const AccessoryEvent& event, std::uint8_t code) {
    return event.device == "accessory" && event.what == "out" && IsCommand(event.bytes, code);
}

QString Expected(UpdateResult result) {
    return QString::fromStdString(test::ExpectedText(result));
}

QString ExpectedSuccessText() {
    return QString::fromStdString(test::SuccessText());
}

// The message that ends an update with the outcome.
QString ExpectedMessage(const ExpectedOutcome& outcome) {
    return outcome.result == UpdateResult::Ok ? ExpectedSuccessText() : Expected(outcome.result);
}

bool StartedAccessory(Checks& checks, const AccessoryProcess& accessory) {
    return checks.That(accessory.Running(), "the virtual accessory starts");
}

// The one message an update showed.
void CheckMessage(Checks& checks, const MessageReader& reader, const QString& expected) {
    const bool one = reader.messages.size() == 1;
    checks.That(one && reader.messages.front().text == expected,
                "the update ends with " + Quoted(expected),
                one ? "it showed " + Quoted(reader.messages.front().text)
                    : std::to_string(reader.messages.size()) + " messages");
}

// Checks the fields of a shown 0x0095 accessory, then runs a full update through the dialog.
void UpdateThroughDialog(Checks& checks, const MessageReader& reader, DialogUnderTest& dut,
                         const ExpectedOutcome& outcome) {
    checks.That(dut.DeviceVersion() == "V0.95", "Device Version shows V0.95", dut.Fields());
    const std::string release = test::EXPECTED_RELEASE_TEXT;
    checks.That(dut.FileVersion().toStdString() == release, "File Version shows " + release,
                dut.FileVersion().toStdString());
    checks.That(dut.UpdateEnabled(), "Update is enabled");

    const auto start = dut.ClickUpdate();
    CheckMessage(checks, reader, ExpectedMessage(outcome));
    if (!reader.messages.empty()) {
        const std::string caption = test::ExpectedCaption(outcome.result);
        checks.That(reader.messages.front().caption.toStdString() == caption,
                    "its caption is " + caption, Quoted(reader.messages.front().caption));
        std::printf("  (full update took %.2f s)\n",
                    Seconds(reader.messages.front().shown - start));
    }
    checks.That(dut.DeviceVersion().toStdString() == release && dut.Progress() == 25,
                "the dialog then shows " + release + " and a full progress bar",
                dut.Fields() + ", progress " + std::to_string(dut.Progress()));
}

// That the accessory's flash is as the scenario ends: "image" (every block but 22, left erased)
// or "untouched" (all erased); anything else is not checked.
void CheckFlash(Checks& checks, const std::vector<std::uint8_t>& flash, const std::string& ends) {
    if (ends != "image" && ends != "untouched") return;
    if (!checks.That(flash.size() == FIRMWARE_IMAGE_SIZE, "the accessory's flash was written out",
                     std::to_string(flash.size()) + " bytes"))
        return;
    const bool image = ends == "image";
    std::string wrong;
    for (std::uint32_t i = 0; i < BLOCK_COUNT; ++i) {
        const auto block = flash.begin() + i * BLOCK_SIZE;
        const bool ok =
            !image || i == SKIPPED_BLOCK
                ? std::all_of(block, block + BLOCK_SIZE, [](auto b) { return b == 0xFF; })
                : std::equal(block, block + BLOCK_SIZE, g_FirmwareImage.begin() + i * BLOCK_SIZE);
        if (!ok) wrong += " " + std::to_string(i);
    }
    checks.That(wrong.empty(),
                image ? "the flash holds the image, block 22 untouched" : "the flash is untouched",
                "blocks that differ:" + wrong);
}

// The accessory at V0.95 with decoys beside it, updated through the dialog.
int AccessoryPresent(const Setup& setup, const Scenario& scenario, Checks& checks) {
    AccessoryProcess accessory(setup.accessoryProgram, setup.workDir, scenario.name,
                               scenario.Accessory());
    if (!StartedAccessory(checks, accessory)) return 1;
    MessageReader reader;
    DialogUnderTest dut;
    const bool shown = dut.WaitShown(checks);
    if (shown) UpdateThroughDialog(checks, reader, dut, scenario.Outcome());
    dut.Close(checks);
    checks.That(accessory.Stop(), "the virtual accessory ends cleanly", accessory.Output());
    if (shown) CheckFlash(checks, accessory.Flash(), scenario.Flash());

    const auto events = accessory.Events();
    const auto isDecoy = [](const AccessoryEvent& e) { return e.device.starts_with("decoy"); };
    int decoys = 0;
    for (const auto& event : events) decoys += isDecoy(event) && event.what == "created";
    checks.That(decoys == 2, "both decoys were plugged in", std::to_string(decoys));
    checks.That(
        Find(events,
             [](const AccessoryEvent& e) { return e.device == "accessory" && e.what == "open"; })
            .has_value(),
        "the program opened the accessory");
    const auto opened =
        Find(events, [&](const AccessoryEvent& e) { return isDecoy(e) && e.what == "open"; });
    checks.That(!opened, "no decoy was ever opened", opened ? opened->device : "");
    return 0;
}

std::chrono::milliseconds Milliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// A device with another identity: the dialog names it, as the outcome's message, and offers no
// update.
int WrongIdentity(const Setup& setup, const Scenario& scenario, Checks& checks) {
    AccessoryProcess accessory(setup.accessoryProgram, setup.workDir, scenario.name,
                               scenario.Accessory());
    if (!StartedAccessory(checks, accessory)) return 1;
    DialogUnderTest dut;
    const QString named = ExpectedMessage(scenario.Outcome());
    checks.That(WaitUntil([&] { return dut.Device() == named; }, 15s),
                "the dialog shows " + Quoted(named), dut.Fields());
    checks.That(!dut.UpdateEnabled() && dut.DeviceVersion().isEmpty(),
                "with no version and Update disabled", dut.Fields());
    dut.Close(checks);
    checks.That(accessory.Stop(), "the virtual accessory ends cleanly", accessory.Output());
    CheckFlash(checks, accessory.Flash(), scenario.Flash());
    return 0;
}

int UnplugIdle(const Setup& setup, const Scenario& scenario, Checks& checks) {
    AccessoryProcess accessory(setup.accessoryProgram, setup.workDir, scenario.name,
                               scenario.Accessory());
    if (!StartedAccessory(checks, accessory)) return 1;
    DialogUnderTest dut;
    if (!dut.WaitShown(checks)) return 1;
    accessory.Signal(SIGUSR1);
    const double clear = scenario.Timing("clear_after_unplug");
    checks.That(WaitUntil([&] { return dut.Cleared(); }, Milliseconds(clear)),
                "unplugged, the display clears within " + SecondsText(clear) + " s", dut.Fields());
    dut.Close(checks);
    checks.That(accessory.Stop(), "the virtual accessory ends cleanly", accessory.Output());
    CheckFlash(checks, accessory.Flash(), scenario.Flash());
    return 0;
}

// The accessory is pulled at a chosen report of an update (counted from the first erase).
int UnplugDuringUpdate(const Setup& setup, const Scenario& scenario, Checks& checks) {
    AccessoryProcess accessory(setup.accessoryProgram, setup.workDir, scenario.name,
                               scenario.Accessory());
    if (!StartedAccessory(checks, accessory)) return 1;
    MessageReader reader;
    DialogUnderTest dut;
    if (!dut.WaitShown(checks)) return 1;
    dut.ClickUpdate();
    CheckMessage(checks, reader, ExpectedMessage(scenario.Outcome()));
    const double clear = scenario.Timing("clear_after_end");
    checks.That(WaitUntil([&] { return dut.Cleared(); }, Milliseconds(clear)),
                "then the display clears within " + SecondsText(clear) + " s", dut.Fields());
    dut.Close(checks);
    checks.That(accessory.Stop(), "the virtual accessory ends cleanly", accessory.Output());

    const auto unplugged = Find(accessory.Events(), [](const AccessoryEvent& e) {
        return e.device == "accessory" && e.what == "unplugged";
    });
    if (checks.That(unplugged.has_value(), "the accessory was unplugged mid-update") &&
        !reader.messages.empty()) {
        // A write or a read under way fails as soon as the device is gone: no reply time-out.
        const double after = MonotonicSeconds(reader.messages.front().shown) - unplugged->time;
        const double limit = scenario.Timing("end_after_unplug");
        checks.That(after < limit,
                    "the program notices at once, within " + SecondsText(limit) + " s",
                    "message " + std::to_string(after) + " s after the unplug");
    }
    CheckFlash(checks, accessory.Flash(), scenario.Flash());
    return 0;
}

// The accessory falls silent at the update's first erase: each wait for a reply times out.
int Silent(const Setup& setup, const Scenario& scenario, Checks& checks) {
    AccessoryProcess accessory(setup.accessoryProgram, setup.workDir, scenario.name,
                               scenario.Accessory());
    if (!StartedAccessory(checks, accessory)) return 1;
    MessageReader reader;
    DialogUnderTest dut;
    if (!dut.WaitShown(checks)) return 1;
    const auto start = dut.ClickUpdate();
    CheckMessage(checks, reader, ExpectedMessage(scenario.Outcome()));
    if (!reader.messages.empty()) {
        const double took = Seconds(reader.messages.front().shown - start);
        const double limit = scenario.Timing("end_after_click");
        checks.That(took < limit,
                    "the update gives up within the reply time limit of each wait (" +
                        SecondsText(limit) + " s)",
                    std::to_string(took) + " s");
        // Its log flushed, the last checksum request is in it.
        const auto lastRequest = [&] {
            return Find(
                accessory.Events(), [](const auto& e) { return IsCommandTo(e, CMD_READ_CHECKSUM); },
                true);
        };
        accessory.Signal(SIGUSR2);
        WaitUntil([&] { return lastRequest().has_value(); }, 2s);
        const auto request = lastRequest();
        if (checks.That(request.has_value(), "the accessory got the checksum request")) {
            const double waited = MonotonicSeconds(reader.messages.front().shown) - request->time;
            const double low = scenario.Timing("end_after_checksum_request", 0);
            const double high = scenario.Timing("end_after_checksum_request", 1);
            checks.That(waited >= low && waited < high,
                        "the error shows " + SecondsText(low) + " to " + SecondsText(high) +
                            " s after the unanswered checksum request",
                        std::to_string(waited) + " s");
        }
    }
    dut.Close(checks);
    checks.That(accessory.Stop(), "the virtual accessory ends cleanly", accessory.Output());
    return 0;
}

// The accessory stops taking reports at the update's first erase, as a stuck one would: they wait
// in its endpoint. The erase's reply times out; the data reports then fill the gadget's queue, and
// the next write waits until the USB HID driver gives up on it.
int Deaf(const Setup& setup, const Scenario& scenario, Checks& checks) {
    AccessoryProcess accessory(setup.accessoryProgram, setup.workDir, scenario.name,
                               scenario.Accessory());
    if (!StartedAccessory(checks, accessory)) return 1;
    MessageReader reader;
    DialogUnderTest dut;
    if (!dut.WaitShown(checks)) return 1;
    dut.ClickUpdate();
    CheckMessage(checks, reader, ExpectedMessage(scenario.Outcome()));
    // After the error the monitor searches again and asks the accessory its version; a write that
    // the deaf accessory never takes stays in the USB HID driver until the driver gives up on it
    // (5 s), and no one can call it back: the close waits for it.
    dut.Close(checks, 2.0 + 5.0);
    checks.That(accessory.Stop(), "the virtual accessory ends cleanly", accessory.Output());

    const auto events = accessory.Events();
    const auto deaf = Find(events, [](const AccessoryEvent& e) {
        return e.device == "accessory" && e.what == "deaf";
    });
    const auto later = Find(events, [&](const AccessoryEvent& e) {
        return deaf && e.device == "accessory" && e.what == "out" && e.time > deaf->time;
    });
    if (checks.That(deaf && !later, "the accessory took the erase, then nothing") &&
        !reader.messages.empty()) {
        const double after = MonotonicSeconds(reader.messages.front().shown) - deaf->time;
        const double low = scenario.Timing("end_after_erase", 0);
        const double high = scenario.Timing("end_after_erase", 1);
        checks.That(after >= low && after < high,
                    "the error shows " + SecondsText(low) + " to " + SecondsText(high) +
                        " s after the erase: the reply's limit, then a write's wait for the USB "
                        "HID driver's",
                    std::to_string(after) + " s");
    }
    return 0;
}

struct ToolRun {
    int status = -1;  // the exit code, or -1 when it did not end by itself in time
    std::string out;
    std::string err;
};

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A program started in the background (tarnwick-updater-cli unless named), its output in files of
// the work folder; environment: NAME=VALUE settings beside this process's own.
class BackgroundTool {
  public:
    BackgroundTool(const Setup& setup, const std::string& name,
                   const std::vector<std::string>& arguments, std::string program = {},
                   const std::vector<std::string>& environment = {})
        : m_OutPath(setup.workDir + "/" + name + ".out"),
          m_ErrPath(setup.workDir + "/" + name + ".err") {
        if (program.empty()) program = setup.cliProgram;
        std::vector<std::string> all{program};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> settings = environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string own(*entry);
            const std::string name = own.substr(0, own.find('=') + 1);
            if (std::none_of(environment.begin(), environment.end(),
                             [&](const std::string& set) { return set.starts_with(name); }))
                settings.push_back(own);
        }
        std::vector<char*> envp;
        for (std::string& setting : settings) envp.push_back(setting.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_OutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_ErrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&m_Pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~BackgroundTool() { Wait(0s); }
    BackgroundTool(const BackgroundTool&) = delete;
    BackgroundTool& operator=(const BackgroundTool&) = delete;

    std::string Out() const { return ReadText(m_OutPath); }
    std::string Err() const { return ReadText(m_ErrPath); }
    // The results in its output, each line read as JSON (a line still being written is not
    // one yet).
    std::vector<nlohmann::json> Results() const {
        std::vector<nlohmann::json> results;
        std::istringstream lines(Out());
        for (std::string line; std::getline(lines, line);) {
            nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
            if (json.is_object() && json.value("event", nlohmann::json()) == "result")
                results.push_back(std::move(json));
        }
        return results;
    }
    // Waits at most limit for it to end by itself; its exit code, or -1 when it did not (it is
    // then killed).
    int Wait(std::chrono::seconds limit) {
        if (m_Pid <= 0) return -1;
        const auto end = Clock::now() + limit;
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid(m_Pid, &status, WNOHANG)) == 0 && Clock::now() < end)
            std::this_thread::sleep_for(10ms);
        if (ended == 0) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
        m_Pid = -1;
        return ended != 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t m_Pid = -1;
    std::string m_OutPath;
    std::string m_ErrPath;
};

// Runs tarnwick-updater-cli with arguments until it ends, at most limit, its output in files of
// the work folder.
ToolRun RunTool(const Setup& setup, const std::vector<std::string>& arguments,
                std::chrono::seconds limit) {
    BackgroundTool tool(setup, "cli", arguments);
    ToolRun run;
    run.status = tool.Wait(limit);
    run.out = tool.Out();
    run.err = tool.Err();
    return run;
}

// Two virtual accessories (a decoy beside one), both updated at once by the real command line
// on hidapi: each flash then holds the image, and the two updates overlapped.
int CliAll(const Setup& setup, const Scenario& scenario, Checks& checks) {
    AccessoryProcess first(setup.accessoryProgram, setup.workDir, "cli-first",
                           scenario.Accessory("first"));
    AccessoryProcess second(setup.accessoryProgram, setup.workDir, "cli-second",
                            scenario.Accessory("second"));
    if (!StartedAccessory(checks, first) || !StartedAccessory(checks, second)) return 1;

    // Both are listed once the kernel has made their hidraw nodes.
    std::vector<std::string> paths;
    ToolRun list;
    const auto end = Clock::now() + 15s;
    while (paths.size() < 2 && Clock::now() < end) {
        list = RunTool(setup, {"list"}, 20s);
        paths.clear();
        std::istringstream lines(list.out);
        for (std::string line; std::getline(lines, line);)
            if (line.ends_with("\tV0.95")) paths.push_back(line.substr(0, line.find('\t')));
        if (paths.size() < 2) std::this_thread::sleep_for(100ms);
    }
    if (!checks.That(paths.size() == 2 && list.status == 0,
                     "list shows both accessories with V0.95",
                     "status " + std::to_string(list.status) + ": " + list.out + list.err))
        return 1;

    const auto start = Clock::now();
    const ToolRun update = RunTool(setup, {"update", "--all"}, 120s);
    std::printf("  (both updates took %.2f s)\n", Seconds(Clock::now() - start));
    // Each accessory's update ends as the list says, in the order of their paths.
    // update --all ends with the code of its accessories' outcome, all alike here.
    const int code = scenario.Outcome(0).exitCode;
    for (std::size_t i = 1; i < scenario.OutcomeCount(); ++i)
        if (scenario.Outcome(i).exitCode != code)
            return checks.That(false, "the list gives outcomes of one exit code for update --all");
    checks.That(update.status == code, "update --all ends with " + std::to_string(code),
                "status " + std::to_string(update.status) + ", stderr " + update.err);
    for (std::size_t i = 0; i < paths.size() && i < scenario.OutcomeCount(); ++i)
        checks.That(
            update.out.find(paths[i] + ": " + ExpectedMessage(scenario.Outcome(i)).toStdString() +
                            "\n") != std::string::npos,
            "it reports " + Quoted(ExpectedMessage(scenario.Outcome(i))) + " for " + paths[i],
            update.out);
    checks.That(update.err.empty() && update.out.find('\x1b') == std::string::npos,
                "nothing on stderr, no escape codes off a terminal", update.err);

    checks.That(first.Stop(), "the first virtual accessory ends cleanly", first.Output());
    checks.That(second.Stop(), "the second virtual accessory ends cleanly", second.Output());
    CheckFlash(checks, first.Flash(), scenario.Flash());
    CheckFlash(checks, second.Flash(), scenario.Flash());

    // Each update's first erase came before the other's final version query.
    const auto firstEvents = first.Events();
    const auto secondEvents = second.Events();
    const auto erase = [](const AccessoryEvent& e) { return IsCommandTo(e, CMD_ERASE_BLOCK); };
    const auto version = [](const AccessoryEvent& e) { return IsCommandTo(e, CMD_READ_VERSION); };
    const auto firstErase = Find(firstEvents, erase);
    const auto secondErase = Find(secondEvents, erase);
    const auto firstLast = Find(firstEvents, version, true);
    const auto secondLast = Find(secondEvents, version, true);
    if (checks.That(firstErase && secondErase && firstLast && secondLast,
                    "both accessories were erased and asked for their version at the end"))
        checks.That(firstErase->time < secondLast->time && secondErase->time < firstLast->time,
                    "the two updates ran at the same time");
    const auto decoyOpened = Find(firstEvents, [](const AccessoryEvent& e) {
        return e.device.starts_with("decoy") && e.what == "open";
    });
    checks.That(!decoyOpened, "the decoy was never opened");
    return 0;
}

// A field of a result line; null when it has none.
nlohmann::json JsonField(const nlohmann::json& line, const std::string& name) {
    return line.value(name, nlohmann::json());
}

// A text field of a result line; empty when it has none or another kind of value.
std::string JsonText(const nlohmann::json& line, const std::string& name) {
    const nlohmann::json field = JsonField(line, name);
    return field.is_string() ? field.get<std::string>() : "";
}

// Whether a report that reached the accessory writes its flash: an erase, a program command or a
// data report (anything that is not a command).
bool IsWrite(const AccessoryEvent& event) {
    if (event.device != "accessory" || event.what != "out") return false;
    const auto command = ReadCommand(event.bytes);
    return !command || command->code == CMD_ERASE_BLOCK || command->code == CMD_PROGRAM_BLOCK;
}

// verify and update on the real command line over hidapi, one after another as the list's
// outcomes say (Ok is an update, any other a verify): an untouched accessory at another version
// than the release is not compared; once updated, every block matches. No verify ever writes.
int VerifyAccessory(const Setup& setup, const Scenario& scenario, Checks& checks) {
    AccessoryProcess accessory(setup.accessoryProgram, setup.workDir, scenario.name,
                               scenario.Accessory());
    if (!StartedAccessory(checks, accessory)) return 1;
    const auto options = scenario.Accessory();
    const auto version = std::find(options.begin(), options.end(), "--version");
    const unsigned number = version == options.end() || version + 1 == options.end()
                                ? 0
                                : static_cast<unsigned>(std::stoul(*(version + 1), nullptr, 16));
    char versionText[16];
    std::snprintf(versionText, sizeof versionText, "V%X.%02X", number >> 8, number & 0xFF);

    const auto now = [] { return Seconds(Clock::now().time_since_epoch()); };
    struct VerifyRun {
        double from, to;  // when it ran
        bool compared;    // whether it was to compare the blocks
    };
    std::vector<VerifyRun> verifies;
    for (std::size_t i = 0; i < scenario.OutcomeCount(); ++i) {
        const ExpectedOutcome outcome = scenario.Outcome(i);
        const bool update = outcome.result == UpdateResult::Ok;
        const std::string verb = update ? "update" : "verify";
        const double start = now();
        BackgroundTool tool(setup, verb + std::to_string(i), {verb, "--json", "--wait=15"});
        const int status = tool.Wait(120s);
        if (!update) verifies.push_back({start, now(), outcome.result == UpdateResult::Verified});
        const auto results = tool.Results();
        const std::string message = outcome.result == UpdateResult::OtherVersion
                                        ? test::ExpectedOtherVersionText(versionText)
                                        : ExpectedMessage(outcome).toStdString();
        checks.That(status == outcome.exitCode && results.size() == 1,
                    verb + " exits " + std::to_string(outcome.exitCode) + " with one result",
                    "status " + std::to_string(status) + ": " + tool.Out() + tool.Err());
        if (results.size() != 1) continue;
        const nlohmann::json& result = results.front();
        checks.That(JsonField(result, "code") == outcome.exitCode &&
                        JsonField(result, "message") == message,
                    "its result says " + Quoted(QString::fromStdString(message)), result.dump());
        if (update) continue;
        const nlohmann::json blocks = JsonField(result, "blocks");
        const bool compared = outcome.result == UpdateResult::Verified;
        checks.That(compared ? blocks == nlohmann::json::array() : blocks.is_null(),
                    compared ? "no block differs" : "nothing was compared", result.dump());
        checks.That(JsonField(result, "from") ==
                            (compared ? test::EXPECTED_RELEASE_TEXT : std::string(versionText)) &&
                        JsonField(result, "to").is_null(),
                    "from is the version read, to is null", result.dump());
    }
    checks.That(accessory.Stop(), "the virtual accessory ends cleanly", accessory.Output());
    CheckFlash(checks, accessory.Flash(), scenario.Flash());

    // What reached the accessory while each verify ran: no write; one checksum request of one
    // block for each block the update writes when it compared, none when it did not (beside the
    // identification's request for the whole flash).
    std::string written;
    std::vector<std::set<std::uint32_t>> blocks(verifies.size());
    std::vector<std::size_t> requests(verifies.size());
    for (const AccessoryEvent& event : accessory.Events())
        for (std::size_t i = 0; i < verifies.size(); ++i) {
            if (event.time < verifies[i].from || event.time > verifies[i].to) continue;
            if (IsWrite(event)) written += " " + std::to_string(event.time);
            const auto command = event.device == "accessory" && event.what == "out"
                                     ? ReadCommand(event.bytes)
                                     : std::nullopt;
            if (command && command->code == CMD_READ_CHECKSUM && command->blockField == 1) {
                ++requests[i];
                blocks[i].insert(command->address);
            }
        }
    checks.That(written.empty(), "no verify erased, programmed or sent data",
                "writes at" + written);
    std::set<std::uint32_t> writtenBlocks;
    for (std::uint32_t i = 0; i < BLOCK_COUNT; ++i)
        if (i != SKIPPED_BLOCK) writtenBlocks.insert(BlockAddress(i));
    std::string asked;
    bool once = true;
    for (std::size_t i = 0; i < verifies.size(); ++i) {
        once = once && (verifies[i].compared
                            ? requests[i] == writtenBlocks.size() && blocks[i] == writtenBlocks
                            : requests[i] == 0);
        asked += " " + std::to_string(requests[i]);
    }
    checks.That(once,
                "a verify that compared asked the checksum of each written block once, one "
                "that did not asked none",
                "one-block checksum requests of each verify:" + asked);
    return 0;
}

// The watch of a production station on hidapi: a first virtual accessory is plugged in, then a
// second (a decoy beside it); each is updated once and, left plugged in, never again; then the
// first is unplugged and plugged in again, now at the built-in release, and handled anew (the gate
// leaves it alone). --count 3 ends the watch.
int Station(const Setup& setup, const Scenario& scenario, Checks& checks) {
    BackgroundTool watch(setup, "station-watch", {"watch", "--json", "--count", "3"});
    const auto waitResults = [&](std::size_t count) {
        const auto end = Clock::now() + 120s;
        while (watch.Results().size() < count && Clock::now() < end)
            std::this_thread::sleep_for(50ms);
        return checks.That(watch.Results().size() >= count,
                           "the watch gives result " + std::to_string(count), watch.Out());
    };
    const auto firstCommand = [](const std::vector<AccessoryEvent>& events) {
        const auto created = Find(events, [](const AccessoryEvent& e) {
            return e.device == "accessory" && e.what == "created";
        });
        const auto out = Find(events, [](const AccessoryEvent& e) {
            return e.device == "accessory" && e.what == "out";
        });
        return created && out ? out->time - created->time : -1.0;
    };
    AccessoryProcess first(setup.accessoryProgram, setup.workDir, "station-first",
                           scenario.Accessory("first"));
    if (!StartedAccessory(checks, first) || !waitResults(1)) return 1;
    AccessoryProcess second(setup.accessoryProgram, setup.workDir, "station-second",
                            scenario.Accessory("second"));
    if (!StartedAccessory(checks, second) || !waitResults(2)) return 1;
    // Both stay plugged in over a few of the watch's searches.
    std::this_thread::sleep_for(3s);
    checks.That(watch.Results().size() == 2, "left plugged in, neither is handled again",
                watch.Out());
    checks.That(first.Stop(), "the first virtual accessory is unplugged", first.Output());
    AccessoryProcess again(setup.accessoryProgram, setup.workDir, "station-again",
                           scenario.Accessory("again"));
    if (!StartedAccessory(checks, again)) return 1;
    const int status = watch.Wait(120s);
    checks.That(status == 0, "the watch ends after three with 0",
                "status " + std::to_string(status) + ", stderr " + watch.Err());
    checks.That(second.Stop(), "the second virtual accessory ends cleanly", second.Output());
    checks.That(again.Stop(), "the replugged virtual accessory ends cleanly", again.Output());

    const auto results = watch.Results();
    // The first two updated, the third (plugged in again at the release) already current, as the
    // list's outcomes say.
    const auto endsAs = [&](std::size_t i) {
        const ExpectedOutcome outcome = scenario.Outcome(i);
        return JsonField(results[i], "code") == outcome.exitCode &&
               JsonField(results[i], "message") == ExpectedMessage(outcome).toStdString();
    };
    if (checks.That(results.size() == 3 && scenario.OutcomeCount() == 3, "three results",
                    watch.Out())) {
        for (std::size_t i = 0; i < 2; ++i)
            checks.That(endsAs(i), "accessory " + std::to_string(i + 1) + " is updated",
                        results[i].dump());
        checks.That(endsAs(2), "plugged in again, it is handled anew: already current",
                    results[2].dump());
        checks.That(JsonText(results[0], "path") != JsonText(results[1], "path"),
                    "the two accessories have paths of their own");
        // Each result is a record: when (UTC, milliseconds, Z), from which version to which,
        // and how long.
        const std::string releaseText = test::EXPECTED_RELEASE_TEXT;
        for (std::size_t i = 0; i < 3; ++i) {
            const std::string time = JsonText(results[i], "time");
            const nlohmann::json seconds = JsonField(results[i], "seconds");
            const bool updated = i < 2;
            const bool versions = updated ? JsonText(results[i], "from").starts_with("V") &&
                                                JsonField(results[i], "to") == releaseText
                                          : JsonField(results[i], "from") == releaseText &&
                                                JsonField(results[i], "to").is_null();
            checks.That(time.size() == 24 && time[10] == 'T' && time.ends_with("Z") &&
                            seconds.is_number() && seconds.get<double>() >= 0 && versions,
                        "result " + std::to_string(i + 1) + " is a record", results[i].dump());
        }
        std::printf("  (handled at %s, %s, then %s)\n", JsonText(results[0], "path").c_str(),
                    JsonText(results[1], "path").c_str(), JsonText(results[2], "path").c_str());
    }
    const std::string out = watch.Out();
    const std::string summary =
        "{\"event\":\"summary\",\"updated\":2,\"current\":1,\"failed\":0}\n";
    checks.That(out.ends_with(summary) && out.find("\"summary\"") == out.rfind("\"summary\""),
                "one summary, last: 2 updated, 1 current, 0 failed", out);
    CheckFlash(checks, first.Flash(), scenario.Flash());
    CheckFlash(checks, second.Flash(), scenario.Flash());

    // Once updated, the first was only probed while it stayed plugged in: nothing after its
    // update's final version query but pings, and no open but identification's and the update's.
    const auto firstEvents = first.Events();
    const auto lastVersion = Find(
        firstEvents, [](const AccessoryEvent& e) { return IsCommandTo(e, CMD_READ_VERSION); },
        true);
    std::string after;
    int opens = 0;
    for (const AccessoryEvent& event : firstEvents) {
        opens += event.device == "accessory" && event.what == "open";
        if (lastVersion && event.time > lastVersion->time && event.what == "out" &&
            !IsCommandTo(event, CMD_PING))
            after += " out";
    }
    checks.That(lastVersion && after.empty() && opens == 2,
                "while plugged in after its update, the first got pings only",
                "opens " + std::to_string(opens) + ", after:" + after);
    const auto decoyOpened = Find(second.Events(), [](const AccessoryEvent& e) {
        return e.device.starts_with("decoy") && e.what == "open";
    });
    checks.That(!decoyOpened, "the decoy was never opened");
    std::printf("  (plug-in to first command: %.2f s, %.2f s, %.2f s)\n", firstCommand(firstEvents),
                firstCommand(second.Events()), firstCommand(again.Events()));
    return 0;
}

// The real program's station window as the station reader (StationReader.cpp), loaded into it,
// reads it through Qt's accessibility interfaces: one JSON line each time what it says changes.
class StationReading {
  public:
    explicit StationReading(std::string file) : m_File(std::move(file)) {}

    // Every state read so far, in order (a line still being written is not one yet).
    std::vector<nlohmann::json> All() const {
        std::vector<nlohmann::json> states;
        const std::string text = ReadText(m_File);
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            nlohmann::json state =
                nlohmann::json::parse(text.substr(start, end - start), nullptr, false);
            if (state.is_object()) states.push_back(std::move(state));
        }
        return states;
    }
    // The last state read (an empty object before the first), from the file's end.
    nlohmann::json Last() const {
        std::ifstream file(m_File, std::ios::binary | std::ios::ate);
        const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : 0;
        const std::streamoff tail = std::min<std::streamoff>(size, 1 << 16);
        std::string text(static_cast<std::size_t>(tail), '\0');
        file.seekg(size - tail);
        file.read(text.data(), tail);
        const std::size_t end = text.rfind('\n');
        if (end == std::string::npos) return nlohmann::json::object();
        const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
        const std::size_t from = start == std::string::npos || start == end ? 0 : start + 1;
        nlohmann::json state = nlohmann::json::parse(text.substr(from, end - from), nullptr, false);
        return state.is_object() ? state : nlohmann::json::object();
    }
    std::string File() const { return m_File; }

  private:
    std::string m_File;
};

// Waits until the condition holds or the time runs out, looking every 50 ms: this machine's one
// processor is left to the program and the accessories meanwhile.
bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The rows of the window's table "Accessories", each cell's text.
std::vector<std::vector<std::string>> StationRows(const nlohmann::json& state) {
    std::vector<std::vector<std::string>> rows;
    const nlohmann::json table =
        state.value("tables", nlohmann::json::object()).value("Accessories", nlohmann::json());
    if (!table.is_array()) return rows;
    for (const auto& row : table) {
        std::vector<std::string> cells;
        for (const auto& cell : row)
            cells.push_back(cell.is_string() ? cell.get<std::string>() : "");
        rows.push_back(std::move(cells));
    }
    return rows;
}

// What a screen reader reads from the object named name (a counter's number); empty when none.
std::string StationField(const nlohmann::json& state, const std::string& name) {
    const nlohmann::json field =
        state.value("fields", nlohmann::json::object()).value(name, nlohmann::json());
    return field.is_string() ? field.get<std::string>() : "";
}

// The columns of a row: Accessory, Result, From, To, Progress, Message.
constexpr std::size_t ACCESSORY_COLUMN = 0;
constexpr std::size_t RESULT_COLUMN = 1;
constexpr std::size_t FROM_COLUMN = 2;
constexpr std::size_t TO_COLUMN = 3;

std::string Cell(const std::vector<std::string>& row, std::size_t column) {
    return column < row.size() ? row[column] : "";
}

bool RowEnded(const std::vector<std::string>& row) {
    const std::string result = Cell(row, RESULT_COLUMN);
    return !result.empty() && result != "updating" && result != "verifying";
}

// Whether a row's Accessory cell names path: the path, and its USB port where Linux tells it.
bool RowIsOf(const std::vector<std::string>& row, const std::string& path) {
    const std::string shown = Cell(row, ACCESSORY_COLUMN);
    return !path.empty() && (shown == path || shown.starts_with(path + " (USB port "));
}

std::string RowsText(const nlohmann::json& state) {
    std::string text;
    for (const auto& row : StationRows(state)) {
        text += "\n    |";
        for (const auto& cell : row) text += " " + cell + " |";
    }
    return "Updated " + Quoted(QString::fromStdString(StationField(state, "Updated"))) +
           ", rows:" + (text.empty() ? " none" : text);
}

// The lines of the records file, each read as JSON (null for one that is not).
std::vector<nlohmann::json> RecordLines(const std::string& file, std::string* text = nullptr) {
    const std::string all = ReadText(file);
    if (text != nullptr) *text = all;
    std::vector<nlohmann::json> lines;
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line, nullptr, false));
    return lines;
}

// The station window of the real program on hidapi (tarnwick-updater --station --records FILE),
// read as a screen reader reads it: three accessories at V0.95 plugged in one after another, each
// updated with a row of its own while the Updated counter reads 1, 2, 3; then, the first
// unplugged, two more together, updated at once, rows 4 and 5, Updated 5. Closed, the program ends;
// the records file then holds one result line per accessory, in the order they ended, and each was
// on the disk before its row showed the result.
int StationWindowSteps(const Setup& setup, const Scenario& scenario, Checks& checks) {
    const std::string records = setup.workDir + "/station-window-records.jsonl";
    StationReading reading(setup.workDir + "/station-window-reader.jsonl");
    for (const std::string& file : {records, reading.File(), reading.File() + ".close"})
        std::filesystem::remove(file);
    // The reader in the generic/ folder where Qt looks for it.
    const std::string plugins = setup.workDir + "/plugins";
    std::filesystem::create_directories(plugins + "/generic");
    std::filesystem::copy_file(setup.readerPlugin,
                               plugins + "/generic/libtarnwick-station-reader.so",
                               std::filesystem::copy_options::overwrite_existing);
    const char* qtPlugins = std::getenv("QT_PLUGIN_PATH");
    BackgroundTool program(
        setup, "station-window", {"--station", "--records", records}, setup.guiProgram,
        {"QT_PLUGIN_PATH=" + plugins + (qtPlugins != nullptr ? std::string(":") + qtPlugins : ""),
         "QT_QPA_GENERIC_PLUGINS=tarnwick-station-reader:" + reading.File()});
    const auto opened = [&] { return reading.Last().value("title", nlohmann::json()).is_string(); };
    if (!checks.That(PollUntil(opened, 60s), "the station window opens and is read",
                     program.Out() + program.Err()))
        return 1;
    nlohmann::json state = reading.Last();
    checks.That(state.value("title", "").ends_with(" - Station") &&
                    StationField(state, "Updated") == "0" && StationRows(state).empty(),
                "it shows no row and Updated reads 0", state.dump());

    // Waits until count rows have ended, each updated, and Updated reads count. Meanwhile, each
    // time, no more rows have ended than the records file has lines just after (a record is
    // written before its row shows it).
    std::string early;
    const auto updated = [&](std::size_t count, std::chrono::seconds limit) {
        return PollUntil(
            [&] {
                state = reading.Last();
                const std::size_t written = RecordLines(records).size();
                const auto rows = StationRows(state);
                const auto ended =
                    static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), RowEnded));
                if (ended > written && early.empty())
                    early = std::to_string(ended) + " rows ended, " + std::to_string(written) +
                            " records: " + RowsText(state);
                return rows.size() == count && ended == count &&
                       StationField(state, "Updated") == std::to_string(count);
            },
            limit);
    };
    const auto rowsUpdated = [&](std::size_t from, std::size_t to) {
        const auto rows = StationRows(state);
        bool all = rows.size() >= to;
        for (std::size_t i = from; all && i < to; ++i)
            all = Cell(rows[i], RESULT_COLUMN) == "updated" &&
                  Cell(rows[i], FROM_COLUMN) == "V0.95" &&
                  Cell(rows[i], TO_COLUMN) == test::EXPECTED_RELEASE_TEXT;
        return all;
    };

    std::vector<std::unique_ptr<AccessoryProcess>> accessories;
    // Each with a serial number of its own, as on Windows.
    const auto plugIn = [&](const std::string& which) {
        const std::string number = std::to_string(accessories.size() + 1);
        std::vector<std::string> options = scenario.Accessory(which);
        options.insert(options.end(), {"--serial", "VA000" + number});
        accessories.push_back(std::make_unique<AccessoryProcess>(
            setup.accessoryProgram, setup.workDir, "station-window-" + number, options));
        return StartedAccessory(checks, *accessories.back());
    };
    for (std::size_t count = 1; count <= 3; ++count) {
        const auto start = Clock::now();
        if (!plugIn("alone")) return 1;
        const bool done = updated(count, 120s);
        checks.That(done && rowsUpdated(count - 1, count),
                    "accessory " + std::to_string(count) +
                        " plugged in: a row of its own, updated from V0.95 to the release; Updated "
                        "reads " +
                        std::to_string(count),
                    RowsText(state));
        if (!done) return 1;
        std::printf("  (plug-in to its row updated: %.2f s)\n", Seconds(Clock::now() - start));
    }
    // The kernel's HID gadget function takes four devices at most: the first is unplugged before
    // two more are plugged in.
    const auto unplug = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            checks.That(accessories[i]->Stop(),
                        "virtual accessory " + std::to_string(i + 1) + " is unplugged cleanly",
                        accessories[i]->Output());
            CheckFlash(checks, accessories[i]->Flash(), scenario.Flash());
        }
    };
    unplug(0, 1);
    const auto together = Clock::now();
    if (!plugIn("together") || !plugIn("together")) return 1;
    const bool done = updated(5, 180s);
    checks.That(done && rowsUpdated(3, 5),
                "two plugged in together: rows 4 and 5, both updated; Updated reads 5",
                RowsText(state));
    std::printf("  (plug-in of the two to both rows updated: %.2f s)\n",
                Seconds(Clock::now() - together));
    checks.That(early.empty(), "no row showed its result before its record was in the file", early);
    checks.That(
        StationField(state, "Already current") == "0" && StationField(state, "Failed") == "0",
        "Already current and Failed read 0", state.dump());

    // Closed as with its close box: nothing is under way, so the window goes and the program
    // ends.
    std::ofstream(reading.File() + ".close").put('\n');
    const int status = program.Wait(30s);
    checks.That(status == 0, "closed, the window goes and the program ends with 0",
                "status " + std::to_string(status) + ": " + program.Out() + program.Err());
    const auto rows = StationRows(state);
    std::string text;
    const auto lines = RecordLines(records, &text);
    unplug(1, 5);

    // The records file: one result line per accessory, each of its row's path, updated to the
    // release, in the order they ended (as the reader saw the rows end; two seen ending in one
    // reading may be in either order).
    const std::string release = test::EXPECTED_RELEASE_TEXT;
    if (!checks.That(lines.size() == 5 && text.ends_with("\n") && rows.size() == 5,
                     "the records file holds five whole lines", text))
        return 0;
    std::vector<std::size_t> rowOf(lines.size(), rows.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const nlohmann::json& line = lines[i];
        // The first row of its path not taken by an earlier record (a path may come again once
        // its accessory is unplugged).
        for (std::size_t row = rows.size(); row-- > 0;)
            if (line.is_object() && RowIsOf(rows[row], JsonText(line, "path")) &&
                std::find(rowOf.begin(), rowOf.end(), row) == rowOf.end())
                rowOf[i] = row;
        checks.That(line.is_object() && JsonField(line, "event") == "result" &&
                        JsonField(line, "ok") == true && JsonField(line, "code") == 0 &&
                        JsonText(line, "message") == ExpectedSuccessText().toStdString() &&
                        JsonField(line, "from") == "V0.95" && JsonField(line, "to") == release &&
                        JsonText(line, "time").ends_with("Z") && rowOf[i] < rows.size(),
                    "record " + std::to_string(i + 1) + ": the result line of a row's accessory, " +
                        "Ok, V0.95 to " + release,
                    line.dump());
    }
    const std::set<std::size_t> distinct(rowOf.begin(), rowOf.end());
    checks.That(distinct.size() == 5 && !distinct.contains(rows.size()),
                "each accessory has one record");
    // The reading in which each row was first seen ended.
    std::vector<std::size_t> endedIn(rows.size(), static_cast<std::size_t>(-1));
    const auto states = reading.All();
    for (std::size_t at = 0; at < states.size(); ++at) {
        const auto seen = StationRows(states[at]);
        for (std::size_t row = 0; row < seen.size() && row < endedIn.size(); ++row)
            if (RowEnded(seen[row]) && endedIn[row] > at) endedIn[row] = at;
    }
    bool ordered = true;
    std::string order;
    for (std::size_t i = 0; i < rowOf.size(); ++i) {
        if (rowOf[i] >= rows.size()) continue;
        order += " row " + std::to_string(rowOf[i] + 1) + " (reading " +
                 std::to_string(endedIn[rowOf[i]]) + ")";
        if (i > 0 && rowOf[i - 1] < rows.size())
            ordered = ordered && endedIn[rowOf[i - 1]] <= endedIn[rowOf[i]] &&
                      JsonText(lines[i - 1], "time") <= JsonText(lines[i], "time");
    }
    checks.That(ordered && rowOf[0] == 0 && rowOf[1] == 1 && rowOf[2] == 2,
                "the records are in the order the accessories ended", "records of" + order);

    // The two plugged in together were updated at once: each one's first erase came before the
    // other's final version query.
    const auto fourth = accessories[3]->Events();
    const auto fifth = accessories[4]->Events();
    const auto erase = [](const AccessoryEvent& e) { return IsCommandTo(e, CMD_ERASE_BLOCK); };
    const auto version = [](const AccessoryEvent& e) { return IsCommandTo(e, CMD_READ_VERSION); };
    const auto fourthErase = Find(fourth, erase);
    const auto fifthErase = Find(fifth, erase);
    const auto fourthLast = Find(fourth, version, true);
    const auto fifthLast = Find(fifth, version, true);
    checks.That(fourthErase && fifthErase && fourthLast && fifthLast &&
                    fourthErase->time < fifthLast->time && fifthErase->time < fourthLast->time,
                "the two plugged in together were updated at the same time");
    return 0;
}

}  // namespace
}  // namespace tarnwick::e2e

int main(int argc, char* argv[]) {
    using namespace tarnwick::e2e;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 5) {
        std::fprintf(stderr, "usage: %s SCENARIOS_JSON ACCESSORY_PROGRAM WORK_DIR SCENARIO\n",
                     argv[0]);
        return 2;
    }
    const QString here = QCoreApplication::applicationDirPath();
    const Setup setup{arguments[2].toStdString(), arguments[3].toStdString(),
                      (here + "/tarnwick-updater-cli").toStdString(),
                      (here + "/tarnwick-updater").toStdString(),
                      (here + "/libtarnwick-station-reader.so").toStdString()};
    const std::string name = arguments[4].toStdString();

    // The steps of each scenario on its Linux face.
    using Steps = std::function<int(const Setup&, const Scenario&, Checks&)>;
    const std::map<std::pair<std::string, std::string>, Steps> steps{
        {{"linux-dialog", "update"}, AccessoryPresent},
        {{"linux-dialog", "wrong-identity"}, WrongIdentity},
        {{"linux-dialog", "unplug-idle"}, UnplugIdle},
        {{"linux-dialog", "unplug-writing"}, UnplugDuringUpdate},
        {{"linux-dialog", "unplug-verifying"}, UnplugDuringUpdate},
        {{"linux-dialog", "silent"}, Silent},
        {{"linux-dialog", "deaf"}, Deaf},
        {{"linux-cli", "cli-all"}, CliAll},
        {{"linux-cli", "station"}, Station},
        {{"linux-cli", "verify"}, VerifyAccessory},
        {{"linux-station", "station-window"}, StationWindowSteps},
    };

    std::printf("E2E-SCENARIO %s\n", name.c_str());
    std::fflush(stdout);
    Checks checks(name);
    std::optional<Scenario> scenario;
    try {
        std::ifstream file(arguments[1].toStdString());
        const nlohmann::json list = nlohmann::json::parse(file);
        for (const auto& row : list.at("scenarios"))
            for (const auto& face : row.at("faces"))
                if (row.at("name") == name && face.get<std::string>().starts_with("linux-"))
                    scenario = Scenario{name, face.get<std::string>(), row};
    } catch (const nlohmann::json::exception& error) {
        checks.That(false, "the list of scenarios is read", error.what());
        return checks.Finish();
    }
    const auto found = scenario ? steps.find({scenario->face, name}) : steps.end();
    if (found == steps.end()) {
        checks.That(false, "a scenario of that name with steps for its Linux face");
    } else {
        try {
            found->second(setup, *scenario, checks);
        } catch (const nlohmann::json::exception& error) {
            checks.That(false, "the scenario's row has what its steps need", error.what());
        }
    }
    for (const std::string& place : EveryPlace())
        std::printf("E2E-PHYS %s %s\n", name.c_str(), place.c_str());
    return checks.Finish();
}
