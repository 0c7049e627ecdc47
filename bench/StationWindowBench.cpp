// The Qt station window's own cost, offscreen: the processor time it takes while idle (no
// accessory plugged in; searches once a second and the clock's tick), and the longest time its
// event loop is held while eight paced simulated accessories (3 ms a report, 40 ms more for an
// erase, as scripts/bench --station) are updated at once, measured by a 5 ms timer's lateness.
// Goals: idle at most 0.1 % of one core; the event loop never held more than 50 ms.
// Usage: tarnwick_station_window_bench [IDLE_SECONDS]   (20 by default)
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "qt/StationWindow.h"
#include "sim/SimulatedBackend.h"

namespace {

using namespace std::chrono_literals;

double ProcessSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int idleSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir folder;
    tarnwick::sim::SimulatedBackend hub;
    tarnwick::StationWindow window(
        hub, tarnwick::RecordsFile::Fixed(folder.filePath("records.jsonl").toStdString()));
    window.show();

    // Idle: the program's own timings, nothing plugged in.
    Wait(2000);
    const double idleFrom = ProcessSeconds();
    QElapsedTimer idleWall;
    idleWall.start();
    Wait(idleSeconds * 1000);
    const double idle =
        (ProcessSeconds() - idleFrom) / (static_cast<double>(idleWall.elapsed()) / 1000) * 100;
    std::printf("idle: %.3f %% of one core over %d s (goal: at most 0.1 %%)\n", idle, idleSeconds);

    // Eight at once: how late a 5 ms timer comes while they are updated.
    constexpr int TICK_MS = 5;
    std::vector<double> held;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(TICK_MS);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        held.push_back(
            std::max(0.0, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - TICK_MS));
        sinceTick.restart();
    });
    for (int i = 0; i < 8; ++i) {
        const int id = hub.Add(tarnwick::sim::SimulatedAccessory(0x0095));
        hub.SetRecording(id, false);
        hub.SetPacing(id, {.perReport = 3ms, .perErase = 40ms});
    }
    QElapsedTimer wall;
    wall.start();
    sinceTick.start();
    ticker.start();
    while (window.Controller().State().Ended() < 8 && wall.elapsed() < 120000) Wait(50);
    ticker.stop();
    std::sort(held.begin(), held.end());
    if (held.empty()) return 1;
    const double worst = held.back();
    const double p99 = held[held.size() * 99 / 100];
    std::printf(
        "eight updating (%.1f s): event loop held at most %.1f ms, 99th percentile %.1f ms "
        "over %zu ticks (goal: at most 50 ms)\n",
        static_cast<double>(wall.elapsed()) / 1000, worst, p99, held.size());
    const auto state = window.Controller().State();
    std::printf("results: %d updated, %d failed\n", state.updates.done, state.updates.failed);
    return 0;
}
