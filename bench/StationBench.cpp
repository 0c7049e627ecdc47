// tarnwick-updater-cli watch as a production station: 8 simulated accessories, paced like the
// real one (3 ms a report, 40 ms more for an erase, as scripts/bench --cli), plugged in 0.25 s
// apart while the watch runs with the program's own timings (a search about once a second).
// Prints, for each accessory, the time from its plug-in to the first command it received and the
// time of its update against a lone update's, then the median of the first and the worst of the
// second. Goals: a median of at most 1.2 s, and no update above 1.05 times a lone one.
// Usage: tarnwick_station_bench [ROUNDS]   (3 by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/Cli.h"
#include "sim/SimulatedBackend.h"

namespace tarnwick {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int ACCESSORIES = 8;
constexpr auto PLUG_GAP = 250ms;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Notes, for each path, when the first command went out and when the last reply came in (the
// final version query's: once written, the accessory is only probed, which reads nothing).
class TimingBackend final : public HidBackend {
  public:
    struct Times {
        Clock::time_point firstWrite;
        Clock::time_point lastRead;
    };

    explicit TimingBackend(sim::SimulatedBackend& inner) : m_Inner(inner) {}

    std::vector<std::string> ListInterfaces(std::uint16_t vendorId,
                                            std::uint16_t productId) override {
        return m_Inner.ListInterfaces(vendorId, productId);
    }
    std::unique_ptr<HidDevice> Open(const std::string& path, OpenError& error) override {
        auto device = m_Inner.Open(path, error);
        if (!device) return nullptr;
        return std::make_unique<Device>(*this, path, std::move(device));
    }

    std::map<std::string, Times> TimesByPath() {
        std::lock_guard lock(m_Mutex);
        return m_Times;
    }

  private:
    class Device final : public HidDevice {
      public:
        Device(TimingBackend& owner, std::string path, std::unique_ptr<HidDevice> inner)
            : m_Owner(owner), m_Path(std::move(path)), m_Inner(std::move(inner)) {}
        bool Write(std::span<const std::uint8_t> transfer) override {
            m_Owner.Note(m_Path, true);
            return m_Inner->Write(transfer);
        }
        int Read(std::span<std::uint8_t> report, int timeoutMs) override {
            const int read = m_Inner->Read(report, timeoutMs);
            if (read > 0) m_Owner.Note(m_Path, false);
            return read;
        }

      private:
        TimingBackend& m_Owner;
        const std::string m_Path;
        std::unique_ptr<HidDevice> m_Inner;
    };

    void Note(const std::string& path, bool write) {
        const auto now = Clock::now();
        std::lock_guard lock(m_Mutex);
        auto [times, added] = m_Times.try_emplace(path, Times{now, now});
        if (!write) times->second.lastRead = now;
        (void)added;
    }

    sim::SimulatedBackend& m_Inner;
    std::mutex m_Mutex;
    std::map<std::string, Times> m_Times;
};

struct Measured {
    Clock::time_point plugged;
    TimingBackend::Times times;
};

// Runs the watch until count accessories have been handled, plugging them in gap apart.
std::vector<Measured> RunStation(int count, Clock::duration gap) {
    sim::SimulatedBackend backend;
    TimingBackend timing(backend);
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) {
        const int id = backend.Add(sim::SimulatedAccessory(0x0095));
        backend.SetRecording(id, false);
        backend.SetPacing(id, {.perReport = 3ms, .perErase = 40ms});
        backend.Unplug(id);
        ids.push_back(id);
    }
    std::ostringstream out;
    std::ostringstream err;
    int code = -1;
    std::thread watch([&] {
        cli::CliEnvironment env{.backend = timing, .out = out, .err = err};
        code = cli::RunCli({"watch", "--count", std::to_string(count)}, env);
    });
    // The watch's searches fall anywhere between the plug-ins.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 1000));
    std::vector<Clock::time_point> plugged;
    for (const int id : ids) {
        plugged.push_back(Clock::now());
        backend.Plug(id);
        std::this_thread::sleep_for(gap);
    }
    watch.join();
    if (code != EXIT_DONE) {
        std::fprintf(stderr, "watch ended with %d:\n%s%s", code, out.str().c_str(),
                     err.str().c_str());
        std::exit(1);
    }
    const auto times = timing.TimesByPath();
    std::vector<Measured> measured;
    for (int i = 0; i < count; ++i) {
        char path[16];
        std::snprintf(path, sizeof path, "sim:%04d", ids[i]);
        measured.push_back({plugged[i], times.at(path)});
    }
    return measured;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double UpdateTime(const Measured& m) {
    return Seconds(m.times.lastRead - m.times.firstWrite);
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
    using namespace tarnwick;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::srand(static_cast<unsigned>(Clock::now().time_since_epoch().count()));

    // A lone update before each round, so that a slow spell of the machine touches both.
    std::vector<double> lone;
    std::vector<std::vector<Measured>> stations;
    for (int round = 0; round < rounds; ++round) {
        lone.push_back(UpdateTime(RunStation(1, 0s).front()));
        stations.push_back(RunStation(ACCESSORIES, PLUG_GAP));
    }
    const double loneTime = Median(lone);
    std::printf("a lone update (first command to last reply): %.3f s (median of %d)\n\n", loneTime,
                rounds);

    std::vector<double> toFirstCommand;
    std::vector<double> ratios;
    std::printf("round | accessory | plug-in to first command | update | over a lone one\n");
    std::printf("----- | --------- | ------------------------ | ------ | ---------------\n");
    for (int round = 0; round < rounds; ++round) {
        const auto& measured = stations[round];
        for (std::size_t i = 0; i < measured.size(); ++i) {
            const double first = Seconds(measured[i].times.firstWrite - measured[i].plugged);
            const double update = UpdateTime(measured[i]);
            toFirstCommand.push_back(first);
            ratios.push_back(update / loneTime);
            std::printf("%5d | %9zu | %22.3f s | %4.2f s | %15.3f\n", round + 1, i + 1, first,
                        update, update / loneTime);
        }
    }
    std::printf("\nplug-in to first command, median: %.3f s (goal: at most 1.2 s)\n",
                Median(toFirstCommand));
    std::printf("update over a lone update: median %.3f, worst %.3f (goal: at most 1.05 each)\n",
                Median(ratios), *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
