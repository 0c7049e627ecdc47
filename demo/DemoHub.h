// The station demo's hub: simulated accessories paced like the real one, arriving every few
// seconds and leaving a while after (time enough for their update), most at an old version, some
// already current, one now and then that fails, and one pulled out in the middle of its update.
// Shared by the station demo of every face; it knows no toolkit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/SimulatedBackend.h"
#include "update/FirmwareRelease.h"

namespace tarnwick::demo {

class DemoHub {
  public:
    DemoHub() : m_Thread([this] { Run(); }) {}
    ~DemoHub() {
        {
            std::lock_guard lock(m_Mutex);
            m_Stop = true;
        }
        m_Changed.notify_all();
        m_Thread.join();
    }
    DemoHub(const DemoHub&) = delete;
    DemoHub& operator=(const DemoHub&) = delete;

    HidBackend& Backend() { return m_Backend; }

  private:
    using Clock = std::chrono::steady_clock;
    enum class Kind { Old, Current, Fails, PulledOut };

    struct Leaving {
        Clock::time_point at;
        int id;
    };

    void Run() {
        using namespace std::chrono_literals;
        // The order in which they come, over and over; the gaps between them, in turn.
        const Kind kinds[] = {Kind::Old,   Kind::Old,     Kind::Current, Kind::Old,
                              Kind::Fails, Kind::Old,     Kind::Old,     Kind::PulledOut,
                              Kind::Old,   Kind::Current, Kind::Old,     Kind::Old};
        const std::chrono::milliseconds gaps[] = {1500ms, 300ms, 4000ms, 2500ms, 3500ms};
        std::vector<Leaving> leaving;
        std::size_t next = 0;
        auto arrival = Clock::now() + 500ms;
        std::unique_lock lock(m_Mutex);
        while (!m_Stop) {
            const auto now = Clock::now();
            if (now >= arrival) {
                leaving.push_back(Arrive(kinds[next % std::size(kinds)], now));
                arrival = now + gaps[next % std::size(gaps)];
                ++next;
            }
            for (auto it = leaving.begin(); it != leaving.end();) {
                if (now >= it->at) {
                    m_Backend.Unplug(it->id);
                    it = leaving.erase(it);
                } else {
                    ++it;
                }
            }
            auto wake = arrival;
            for (const Leaving& l : leaving) wake = std::min(wake, l.at);
            m_Changed.wait_until(lock, wake, [this] { return m_Stop; });
        }
    }

    Leaving Arrive(Kind kind, Clock::time_point now) {
        using namespace std::chrono_literals;
        const auto release = static_cast<std::uint16_t>(FIRMWARE_FILE_VERSION);
        const int id =
            m_Backend.Add(sim::SimulatedAccessory(kind == Kind::Current ? release : 0x0095));
        m_Backend.SetRecording(id, false);
        m_Backend.SetPacing(id, {.perReport = 3ms, .perErase = 40ms});
        if (kind == Kind::Fails) m_Backend.SetFaults(id, {.failWrite = 200});
        // Pulled out about half-way through its update; the others stay a while after theirs.
        return {now + (kind == Kind::PulledOut ? 3s : 16s), id};
    }

    sim::SimulatedBackend m_Backend;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Stop = false;
    std::thread m_Thread;  // last: it starts once the rest is there
};

}  // namespace tarnwick::demo
