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

class DeviceMonitor {
  public:
    // timing may be shortened by tests; the program uses the defaults.
    DeviceMonitor(DeviceLink& link, MonitorListener& listener, MonitorTiming timing = {});
    ~DeviceMonitor();
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;

    // Starts the worker: m_bRun = 1, no device held, not busy.
    void Start();
    // Clears m_bRun and waits until the worker has ended. The pass under way finishes first: a
    // sleep is cut short, a search or probe runs to its end (each read bounded by the reply limit).
    void Stop();
    bool IsRunning() const { return m_pMonitorThread != nullptr; }

    // Asks the held device for its version and identity; true for the expected accessory.
    bool IdentifyDevice();
    // One pass of the worker without its sleep: a search and identification while nothing is
    // held, else a probe. For a monitor that is not started (tests).
    void RunPass();

    std::atomic<std::uint8_t> m_bRun{0};

  private:
    void MonitorThreadProc();
    // RunPass with the link already reserved.
    void Pass();
    // Sleeps for the interval, or less when stopped meanwhile; returns m_bRun.
    bool Sleep(std::chrono::milliseconds interval);
    void Search();
    void Probe();

    DeviceLink& m_Link;
    MonitorListener& m_Listener;
    const MonitorTiming m_Timing;
    std::unique_ptr<std::thread> m_pMonitorThread;
    std::mutex m_WakeMutex;
    std::condition_variable m_Wake;
    bool m_NoAccessShown = false;  // the thread that runs the passes only
};

}  // namespace tarnwick
