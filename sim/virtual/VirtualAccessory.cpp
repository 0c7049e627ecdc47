// tarnwick-virtual-accessory: the accessory as a virtual device of the running kernel, answered by
// the simulated accessory model: a USB device on a dummy_hcd controller (UsbGadget), which the
// kernel enumerates as it would the real one, or with --uhid a HID device with no USB under it
// (UhidDevice). The real program (or any other hidraw user) finds it, opens it and updates it as
// it would the real one.
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "sim/SimulatedAccessory.h"
#include "sim/virtual/HidrawOpens.h"
#include "sim/virtual/UhidDevice.h"
#include "sim/virtual/UsbGadget.h"

namespace tarnwick::sim {
namespace {

// The defaults named in this text are written out by hand and have to be kept the same as those in
// Options.
constexpr const char* USAGE = R"(Usage: tarnwick-virtual-accessory [options]
Plugs a virtual Velmor Tarnwick for Zandrel (USB 0483:df66) into this machine and answers the
updater's commands until stopped (SIGTERM or SIGINT). Each device is a USB gadget on a free
dummy_hcd controller (modules libcomposite, usb_f_hid, dummy_hcd with num= at least the devices
plugged at once, usbhid; configfs mounted), enumerated by the kernel as a real device; with
--uhid, a HID device made through /dev/uhid instead, with no USB stack under it.

  --version V          firmware version it reports (default 0x0095)
  --identity B         identity byte it reports (default 0x36, the accessory's)
  --decoy VID:PID      also plug a silent device with these IDs (hex; may be repeated)
  --silent             never answer
  --silent-from CMD    answer until the first command CMD (hex, e.g. e3), then never again
  --deaf-from CMD      take no report after the first command CMD (left unanswered): the host's
                       reports wait in the device, as in one that is stuck
  --unplug-after N     unplug on the Nth output report, without answering it
  --count-from CMD     count those reports from the first command CMD on (default: from the first)
  --pace MS            wait MS milliseconds before each reply (a slower accessory)
  --serial TEXT        the USB serial number it reports (default VA0001; one of its own for each
                       accessory plugged in at once keeps wine's HID bus from mixing them up)
  --log FILE           log every event and report, with CLOCK_MONOTONIC times
  --flash FILE         write the flash (24 KiB) to FILE at exit and on SIGUSR2
  --no-realtime        do not ask for real-time priority
  --uhid               make the devices through /dev/uhid (modules uhid, hid-generic)

Signals: SIGUSR1 unplugs the accessory (once it is unplugged, each further SIGUSR1 unplugs one
decoy, in the order plugged in), SIGUSR2 writes the flash and flushes the log, SIGTERM and SIGINT
unplug everything, write the flash and exit.
Every plug-in (with the device's HID_PHYS), open, close and unplug of a device is also printed
on standard output.
)";

// What the command line asks for. An empty optional, an empty path or a 0 in unplugAfter or paceMs
// turns that feature off. VirtualAccessory keeps a reference to it, so it has to outlive the
// devices.
struct Options {
    std::uint16_t version = 0x0095;
    std::uint8_t identity = DEVICE_IDENTITY;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> decoys;
    bool silent = false;
    std::optional<std::uint8_t> silentFrom;
    std::optional<std::uint8_t> deafFrom;
    unsigned unplugAfter = 0;
    std::optional<std::uint8_t> countFrom;
    unsigned paceMs = 0;
    std::string serial = "VA0001";
    std::string logPath;
    std::string flashPath;
    bool realtime = true;
    bool uhid = false;
};

// Accepts the text only if all of it is a number that fits in T, an unsigned type. For
// std::uint8_t in base 16, 0x36 gives 54, while 100 (256) is over the limit of 255 and gives
// nothing. So do a sign, trailing characters, and 0x with no digits after it.
template <typename T>
std::optional<T> ParseNumber(std::string_view text, int base) {
    if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() ||
        value > static_cast<unsigned long>(static_cast<T>(~T{})))
        return std::nullopt;
    return static_cast<T>(value);
}

// Options without a value are dealt with first and go on to the next argument; whatever gets past
// them needs a value. The first mistake is reported on stderr and ends the parsing with nothing.
// When an option is repeated the later value wins, except for --decoy, which adds another device.
std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (name == "--help" || name == "-h") {
            std::fputs(USAGE, stdout);
            std::exit(0);
        }
        if (name == "--silent") {
            options.silent = true;
            continue;
        }
        if (name == "--no-realtime") {
            options.realtime = false;
            continue;
        }
        if (name == "--uhid") {
            options.uhid = true;
            continue;
        }
        // Reached by unknown names as well, so an unknown option at the very end is reported as
        // missing its value.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s: missing value\n", argv[i]);
            return std::nullopt;
        }
        const std::string_view value = argv[++i];
        bool ok = true;
        // Parses into the field and sets ok together. A bad value leaves the field empty, but the
        // caller never sees that, because the options are then dropped as a whole.
        const auto hex8 = [&](std::optional<std::uint8_t>& field) {
            field = ParseNumber<std::uint8_t>(value, 16);
            ok = field.has_value();
        };
        if (name == "--version") {
            const auto parsed = ParseNumber<std::uint16_t>(value, 16);
            ok = parsed.has_value();
            if (ok) options.version = *parsed;
        } else if (name == "--identity") {
            std::optional<std::uint8_t> parsed;
            hex8(parsed);
            if (ok) options.identity = *parsed;
        } else if (name == "--decoy") {
            // Without a colon the first part is the whole text and the second is nothing, so the
            // value is refused. 0483:df66 gives the pair 0x0483 and 0xdf66.
            const std::size_t colon = value.find(':');
            const auto vid = ParseNumber<std::uint16_t>(value.substr(0, colon), 16);
            const auto pid = colon == std::string_view::npos
                                 ? std::nullopt
                                 : ParseNumber<std::uint16_t>(value.substr(colon + 1), 16);
            ok = vid && pid;
            if (ok) options.decoys.emplace_back(*vid, *pid);
        } else if (name == "--silent-from") {
            hex8(options.silentFrom);
        } else if (name == "--deaf-from") {
            hex8(options.deafFrom);
        } else if (name == "--unplug-after") {
            const auto parsed = ParseNumber<unsigned>(value, 10);
            // 0 is refused because in Options it means never to unplug.
            ok = parsed && *parsed > 0;
            if (ok) options.unplugAfter = *parsed;
        } else if (name == "--count-from") {
            hex8(options.countFrom);
        } else if (name == "--pace") {
            const auto parsed = ParseNumber<unsigned>(value, 10);
            // The limit keeps the pause short, as the loop in Run stands still during it.
            ok = parsed && *parsed <= 1000;
            if (ok) options.paceMs = *parsed;
        } else if (name == "--serial") {
            ok = !value.empty() && value.size() <= 32;
            if (ok) options.serial = value;
        } else if (name == "--log") {
            options.logPath = value;
        } else if (name == "--flash") {
            options.flashPath = value;
        } else {
            // i already points at the value, so the option's name is one back.
            std::fprintf(stderr, "unknown option %s\n%s", argv[i - 1], USAGE);
            return std::nullopt;
        }
        if (!ok) {
            std::fprintf(stderr, "%s: bad value %s\n", argv[i - 1], argv[i]);
            return std::nullopt;
        }
    }
    return options;
}

double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The log file. Buffered, so that the reading loop never waits for the disk; flushed at every
// open, close and unplug, on SIGUSR2 and at exit.
class Log {
  public:
    // With an empty path no file is opened and m_File stays null, which makes Line and Flush do
    // nothing. Callers can log without asking whether a log is wanted.
    explicit Log(const std::string& path) {
        if (path.empty()) return;
        m_File = std::fopen(path.c_str(), "w");
        if (m_File == nullptr)
            throw std::system_error(errno, std::generic_category(), "open " + path);
        // Has to come before the first output to the file. The buffer is 1 MiB, and it goes to the
        // disk by itself when it is full.
        std::setvbuf(m_File, nullptr, _IOFBF, 1 << 20);
    }
    ~Log() {
        if (m_File != nullptr) std::fclose(m_File);
    }
    // The object owns the file; a copy would close it a second time.
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // One line: time, device, what happened, and the report's bytes in hex if any.
    void Line(const std::string& device, const char* what,
              std::span<const std::uint8_t> bytes = {}) {
        if (m_File == nullptr) return;
        // A report of the bytes 01 and ff gives a line such as 12.345678 accessory out 01ff.
        std::fprintf(m_File, "%.6f %s %s", Now(), device.c_str(), what);
        if (!bytes.empty()) std::fputc(' ', m_File);
        for (const std::uint8_t byte : bytes) std::fprintf(m_File, "%02x", byte);
        std::fputc('\n', m_File);
    }
    void Flush() {
        if (m_File != nullptr) std::fflush(m_File);
    }

  private:
    std::FILE* m_File = nullptr;
};

// Writes beside the target and renames over it at the end, so that a reader finds either the
// former content or the complete new one. An empty path means that no flash file is wanted and
// counts as success.
bool WriteFlash(const std::string& path, std::span<const std::uint8_t> flash) {
    if (path.empty()) return true;
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(flash.data(), 1, flash.size(), file) == flash.size();
    // fclose may be where a full disk first shows, as the data is buffered until then. It stands
    // first in the condition so that the file is closed after a short write too.
    if (std::fclose(file) != 0 || !written) return false;
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// One device with the name it has in the log and on standard output. It owns the device, so
// dropping the entry destroys it.
struct Plugged {
    std::string label;
    std::unique_ptr<VirtualDevice> device;
    bool accessory = false;
};

// Joins the plugged devices to the accessory model. PlugAll runs once; after that, Run calls Serve
// for devices with events, and each output report of the accessory goes through Output to the
// model and back as an input report. Decoys are logged but never answered. The options and the log
// are held by reference and have to outlive this object.
class VirtualAccessory {
  public:
    VirtualAccessory(const Options& options, Log& log)
        : m_Options(options), m_Log(log), m_Model(options.version, options.identity) {}

    // Decoys first: once the accessory can be seen, so can they.
    void PlugAll() {
        std::vector<std::pair<std::string, DeviceIdentity>> decoys;
        int serial = 1;
        for (const auto& [vendorId, productId] : m_Options.decoys) {
            char label[32];
            // For example decoy-0483:df66, which is well within the 32 characters.
            std::snprintf(label, sizeof label, "decoy-%04x:%04x", vendorId, productId);
            decoys.emplace_back(label, DeviceIdentity{.manufacturer = "Tarnwick",
                                                      .product = "Tarnwick virtual decoy",
                                                      .serial = "VD" + std::to_string(serial),
                                                      .vendorId = vendorId,
                                                      .productId = productId,
                                                      .version = 0x0100});
            ++serial;
        }
        // Returns only when the decoys are there, which is what puts them before the accessory.
        Plug(decoys, false);
        Plug({{"accessory", DeviceIdentity{.manufacturer = "Velmor",
                                           .product = "Velmor Tarnwick for Zandrel",
                                           .serial = m_Options.serial,
                                           .vendorId = DEVICE_VID,
                                           .productId = DEVICE_PID,
                                           .version = m_Options.version}}},
             true);
    }

    // Run keeps pointers to the elements while it handles a round of events, so the vector must
    // not grow or shrink during that time. Unplugged devices therefore stay in it.
    std::vector<Plugged>& Devices() { return m_Devices; }

    // Whether the device takes what the host sends it.
    bool Listening(const Plugged& plugged) const { return !plugged.accessory || !m_Deaf; }

    // Takes every waiting event of a device.
    void Serve(Plugged& plugged) {
        // Both conditions are tested again for each event, because handling a report can unplug
        // the device or make it deaf. The reports after that one are then left untaken.
        while (plugged.device->Exists() && Listening(plugged)) {
            const auto event = plugged.device->NextEvent();
            if (!event) return;
            switch (event->kind) {
                case DeviceEvent::Kind::Start:
                    m_Log.Line(plugged.label, "start");
                    break;
                case DeviceEvent::Kind::Stop:
                    m_Log.Line(plugged.label, "stop");
                    break;
                case DeviceEvent::Kind::Open:
                case DeviceEvent::Kind::Close:
                    // These two kinds come from uhid devices. For a USB gadget, whose NextEvent
                    // gives output reports only, the same news arrives through HidrawOpens.
                    OpenedOrClosed(plugged, event->kind == DeviceEvent::Kind::Open);
                    break;
                case DeviceEvent::Kind::GetReport:
                case DeviceEvent::Kind::SetReport:
                    m_Log.Line(plugged.label, "feature-request-refused");
                    // The kernel is holding the host's request until this answer, so it is sent
                    // for decoys as well.
                    plugged.device->RefuseRequest(*event);
                    break;
                case DeviceEvent::Kind::Output:
                    Output(plugged, event->data);
                    break;
                case DeviceEvent::Kind::Other:
                    break;
            }
        }
    }

    // A hidraw node's first open or last close, as inotify tells it: the plugged device there.
    void OpenedOrClosed(const HidrawOpens::Change& change) {
        // Matches by HID_PHYS, the one thing that the inotify side and the device both know. Nodes
        // of other hardware match no entry and pass without a line in the log.
        for (Plugged& plugged : m_Devices)
            if (plugged.device->Exists() && plugged.device->Phys() == change.phys)
                OpenedOrClosed(plugged, change.open);
    }

    void UnplugAccessory() {
        for (Plugged& plugged : m_Devices)
            if (plugged.accessory && plugged.device->Exists()) Unplug(plugged);
    }

    // SIGUSR1: the accessory while it is plugged in, then one decoy at a time, in the order they
    // were plugged in (so that a host may be given time to let go of each before the next).
    void UnplugNext() {
        // The first pass looks for the accessory and the second for decoys, and the return ends
        // both after one device. With two decoys, three signals unplug the accessory, the first
        // decoy and the second; a fourth finds nothing to do.
        for (const bool accessory : {true, false})
            for (Plugged& plugged : m_Devices)
                if (plugged.accessory == accessory && plugged.device->Exists()) {
                    Unplug(plugged);
                    return;
                }
    }

    void UnplugAll() {
        for (Plugged& plugged : m_Devices) {
            if (!plugged.device->Exists()) continue;
            plugged.device->Unplug();
            m_Log.Line(plugged.label, "unplugged");
        }
    }

    std::span<const std::uint8_t> Flash() const { return m_Model.Flash(); }

  private:
    // Plugs the devices in at once and returns when the kernel has them all.
    void Plug(const std::vector<std::pair<std::string, DeviceIdentity>>& devices, bool accessory) {
        // Marks where this batch starts, so that the second loop waits only for the devices made
        // in this call.
        const std::size_t first = m_Devices.size();
        for (const auto& [label, identity] : devices) {
            std::unique_ptr<VirtualDevice> device;
            // The number of devices so far makes each HID_PHYS different: two decoys get
            // tarnwick-virtual/0 and /1, and the accessory /2.
            if (m_Options.uhid)
                device = std::make_unique<UhidDevice>(
                    identity, "tarnwick-virtual/" + std::to_string(m_Devices.size()));
            else
                device = std::make_unique<UsbGadget>(identity);
            m_Devices.push_back({label, std::move(device), accessory});
        }
        // A loop of its own, after all the devices are made, so that the kernel enumerates them
        // side by side and the waits overlap instead of adding up.
        for (std::size_t i = first; i < m_Devices.size(); ++i) {
            Plugged& plugged = m_Devices[i];
            std::string where = "HID_PHYS=" + plugged.device->Phys();
            // Null for a uhid device, which has no USB enumeration to wait for.
            if (auto* gadget = dynamic_cast<UsbGadget*>(plugged.device.get())) {
                // USB enumeration takes about half a second on an emulated machine.
                if (!gadget->WaitEnumerated(std::chrono::seconds(20)))
                    throw std::runtime_error(plugged.label + " was not enumerated at " +
                                             plugged.device->Phys() + " within 20 s");
                where += " (" + gadget->Hidraw() + ", " + gadget->Speed() + " Mb/s)";
            }
            m_Log.Line(plugged.label, "created");
            Say(plugged, ("created " + where).c_str());
        }
    }

    void Unplug(Plugged& plugged) {
        plugged.device->Unplug();
        m_Log.Line(plugged.label, "unplugged");
        // Flushed at once, so that someone following the log sees the unplug without waiting for
        // the buffer to fill.
        m_Log.Flush();
        Say(plugged, "unplugged");
    }

    void OpenedOrClosed(Plugged& plugged, bool open) {
        const char* what = open ? "open" : "close";
        m_Log.Line(plugged.label, what);
        m_Log.Flush();
        Say(plugged, what);
    }

    void Say(const Plugged& plugged, const char* what) {
        std::printf("virtual-accessory: %s %s\n", plugged.label.c_str(), what);
        // Standard output is fully buffered when it goes to a pipe or a file; without the flush, a
        // script waiting for one of these lines would not see it in time.
        std::fflush(stdout);
    }

    // Handles one output report. The order of the tests decides what wins when several options
    // meet on the same report: deafness comes before the unplug, and both come before the model,
    // which then never sees the report.
    void Output(Plugged& plugged, std::span<const std::uint8_t> report) {
        m_Log.Line(plugged.label, "out", report);
        if (!plugged.accessory) return;

        // Once on, counting stays on, and the report that starts it is counted itself. With
        // --count-from e3 and --unplug-after 3, the e3 report is number 1 and the second report
        // after it pulls the plug.
        if (!m_Counting)
            m_Counting = !m_Options.countFrom || IsCommand(report, *m_Options.countFrom);
        if (m_Counting) ++m_Counted;
        // Takes effect for this very report: it is left unanswered, like those after it.
        if (m_Options.silentFrom && IsCommand(report, *m_Options.silentFrom)) m_Silenced = true;
        if (m_Options.deafFrom && IsCommand(report, *m_Options.deafFrom)) {
            m_Deaf = true;
            m_Log.Line(plugged.label, "deaf");
            m_Log.Flush();
            // Run stops polling the accessory for input from now on, and Serve leaves its loop, so
            // later reports stay in the kernel's queue.
            return;
        }
        if (m_Options.unplugAfter != 0 && m_Counted == m_Options.unplugAfter) {
            UnplugAccessory();
            return;
        }

        // Before the test for silence on purpose: a silent accessory still carries out what it is
        // sent, so its flash changes although the host hears nothing.
        const auto reply = m_Model.Receive(report);
        if (!reply || m_Options.silent || m_Silenced) return;
        if (m_Options.paceMs != 0) {
            // 250 ms gives 0 s and 250000000 ns, and 1000 ms gives 1 s and 0 ns, as nanosleep
            // wants the nanoseconds below one second. The pause holds up the whole loop, not just
            // this device.
            const timespec pause{static_cast<time_t>(m_Options.paceMs / 1000),
                                 static_cast<long>(m_Options.paceMs % 1000) * 1000000L};
            nanosleep(&pause, nullptr);
        }
        // With a USB gadget, success may only mean that the report has been queued, so the logged
        // time is that of the handing over, not of the host's reading.
        if (plugged.device->SendInput(*reply)) {
            m_Log.Line(plugged.label, "in", *reply);
        } else {
            m_Log.Line(plugged.label, "in-refused");
        }
    }

    const Options& m_Options;
    Log& m_Log;
    SimulatedAccessory m_Model;
    std::vector<Plugged> m_Devices;
    // The next four are the state that reports build up. The three flags are never reset, so each
    // change lasts until the program ends.
    bool m_Counting = false;
    unsigned m_Counted = 0;
    bool m_Silenced = false;
    bool m_Deaf = false;
};

// Sets everything up, then serves all devices, opens and signals from a single poll loop in one
// thread, so nothing here needs a lock. Returns the process's exit status.
int Run(const Options& options) {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2}) sigaddset(&signals, signal);
    // A signalfd delivers only signals that are blocked; otherwise their default action would end
    // the process with its devices still plugged in. Blocking comes before the first plug-in, so a
    // SIGTERM during the setup waits and is handled by the loop.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::perror("signalfd");
        return 1;
    }

    // Declared before the accessory, which refers to it, and so destroyed after it.
    Log log(options.logPath);
    // A USB device is not told when the host opens it: the opens of the hidraw nodes are watched
    // from before the first plug-in.
    std::optional<HidrawOpens> opens;
    if (!options.uhid) {
        opens.emplace();
        // Before any plugging in, because gadgets left by dead processes may hold the controllers
        // needed now.
        RemoveStaleGadgets();
    }
    VirtualAccessory accessory(options, log);
    // If this throws, the accessory's destruction takes the devices that were already made with
    // it.
    accessory.PlugAll();
    log.Flush();

    // uhid queues at most 32 output reports and drops the rest without telling the writer, and a
    // USB gadget holds 4 before the host's writes wait: this loop must take each report as soon
    // as it comes.
    if (options.realtime) {
        sched_param param{};
        // Not fatal when refused: the program goes on at normal priority and only warns.
        param.sched_priority = 50;
        if (sched_setscheduler(0, SCHED_FIFO, &param) != 0)
            std::fprintf(stderr,
                         "virtual-accessory: no real-time priority (%s); reports may be lost "
                         "under load\n",
                         std::strerror(errno));
    }

    for (bool running = true; running;) {
        // Built anew each round, as unplugging closes descriptors and the wanted events change.
        // Slot 0 is the signals and slot 1 the opens; with --uhid the latter is -1, which poll
        // skips.
        std::vector<pollfd> fds{{signalFd, POLLIN, 0}, {opens ? opens->Fd() : -1, POLLIN, 0}};
        // Runs parallel to fds: owners[i] is the device behind fds[i]. The two nulls stand for the
        // fixed slots, which is why the device loop below starts at 2.
        std::vector<Plugged*> owners{nullptr, nullptr};
        for (Plugged& plugged : accessory.Devices()) {
            if (!plugged.device->Exists()) continue;
            // A deaf accessory is not asked for POLLIN, or its untaken reports would wake the loop
            // over and over. POLLOUT is asked for only while input reports wait, since a writable
            // descriptor would do the same.
            const short events = static_cast<short>((accessory.Listening(plugged) ? POLLIN : 0) |
                                                    (plugged.device->Waiting() ? POLLOUT : 0));
            fds.push_back({plugged.device->Fd(), events, 0});
            owners.push_back(&plugged);
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            // An interrupted poll has filled in nothing, so the round starts over.
            if (errno == EINTR) continue;
            std::perror("poll");
            break;
        }
        // Opens first: a program's first report to a device comes after its open.
        if (fds[1].revents != 0)
            for (const auto& change : opens->Take()) accessory.OpenedOrClosed(change);
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents & POLLOUT) owners[i]->device->Flush();
            // A device can be unplugged by an earlier one in the same round; Serve then finds that
            // it no longer exists and takes nothing.
            if (fds[i].revents & ~POLLOUT) accessory.Serve(*owners[i]);
        }
        // Handled last, so that reports already waiting in this round reach the model before an
        // unplug or a copy of the flash.
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signalFd, &info, sizeof info) != sizeof info) continue;
            // One signal is taken each round; if more are pending, the next poll returns at once.
            switch (info.ssi_signo) {
                case SIGUSR1:
                    accessory.UnplugNext();
                    break;
                case SIGUSR2:
                    WriteFlash(options.flashPath, accessory.Flash());
                    log.Flush();
                    break;
                // Of the four signals in the set, only SIGTERM and SIGINT are left here.
                default:
                    running = false;
                    break;
            }
        }
    }

    // Unplugging comes first, so that no report can change the flash after it is written.
    accessory.UnplugAll();
    log.Flush();
    if (!WriteFlash(options.flashPath, accessory.Flash())) {
        std::fprintf(stderr, "virtual-accessory: cannot write %s\n", options.flashPath.c_str());
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace tarnwick::sim

// Exits with 2 for a bad command line, 1 when something fails while running, and 0 after an
// ordinary stop.
int main(int argc, char** argv) {
    const auto options = tarnwick::sim::ParseOptions(argc, argv);
    if (!options) return 2;
    // Catching here also makes sure that the stack is unwound, so the destructors unplug the
    // devices and remove the gadget folders; an exception that nobody catches may end the process
    // without that.
    try {
        return tarnwick::sim::Run(*options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "virtual-accessory: %s\n", error.what());
        return 1;
    }
}
