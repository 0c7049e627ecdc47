// The background monitor: searches for the accessory about once a second, identifies it, probes it
// every 200 ms while held, and reports what it found and when it is gone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "device/DeviceLink.h"
#include "device/MonitorEvents.h"

namespace tarnwick {

struct MonitorTiming {
    std::chrono::milliseconds searchInterval{1000};
    std::chrono::milliseconds probeInterval{200};
};

class CDeviceMonitor {
  public:
    // timing may be shortened by tests; the program uses the defaults.
    CDeviceMonitor(CDeviceLink& link, IMonitorListener& listener, MonitorTiming timing = {});
    ~CDeviceMonitor();
    CDeviceMonitor(const CDeviceMonitor&) = delete;
    CDeviceMonitor& operator=(const CDeviceMonitor&) = delete;

    // Starts the worker: m_bRun = 1, no device held, not busy.
    void Start();
    // Clears m_bRun and waits until the worker has ended. The pass under way finishes first: a
    // sleep is cut short, a search or probe runs to its end (each read bounded by the reply limit).
    void Stop();
    bool IsRunning() const { return m_pMonitorThread != nullptr; }

    // Asks the held device for its version and identity; 1 for the expected accessory, else 0.
    int IdentifyDevice();
    // One pass of the worker without its sleep: a search and identification while nothing is
    // held, else a probe. For a monitor that is not started (tests, the command line).
    void RunPass();

    std::atomic<std::uint8_t> m_bRun{0};

  private:
    void MonitorThreadProc();
    // Sleeps for the interval, or less when stopped meanwhile; returns m_bRun.
    bool Sleep(std::chrono::milliseconds interval);
    void Search();
    void Probe();

    CDeviceLink& m_Link;
    IMonitorListener& m_Listener;
    const MonitorTiming m_Timing;
    std::unique_ptr<std::thread> m_pMonitorThread;
    std::mutex m_WakeMutex;
    std::condition_variable m_Wake;
    bool m_bNoAccessShown = false;  // the thread that runs the passes only

    // Identification's working state.
    std::uint8_t m_nBlock = 0;
    std::uint32_t m_dwBlockAddress = 0;
};

}  // namespace tarnwick
