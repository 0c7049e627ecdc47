/*
 * Runs a worker that sleeps, reserves the link and then makes one pass: a probe if a device is
 * held, else a search. Whether a device is held is asked of the link each time, because an update
 * shares it. Events reach the listener on the thread running the pass, with the link still
 * reserved, so a listener must not call Stop or reserve the link there.
 */
#include "device/DeviceMonitor.h"

namespace tarnwick {

DeviceMonitor::DeviceMonitor(DeviceLink& link, MonitorListener& listener, MonitorTiming timing)
    : m_Link(link), m_Listener(listener), m_Timing(timing) {}

DeviceMonitor::~DeviceMonitor() {
    Stop();
}

void DeviceMonitor::Start() {
    if (m_pMonitorThread) return;
    // Set before the thread exists, or its loop could end at once.
    m_bRun = 1;
    m_Link.CloseDevice();
    m_Link.SetBusy(false);
    m_pMonitorThread = std::make_unique<std::thread>([this] { MonitorThreadProc(); });
}

void DeviceMonitor::Stop() {
    {
        // Without the lock, the change could fall between the sleeper's check and its wait; the
        // notification would be missed and the sleep run its full length.
        std::lock_guard lock(m_WakeMutex);
        m_bRun = 0;
    }
    m_Wake.notify_all();
    if (m_pMonitorThread) {
        m_pMonitorThread->join();
        m_pMonitorThread.reset();
    }
}

bool DeviceMonitor::Sleep(std::chrono::milliseconds interval) {
    std::unique_lock lock(m_WakeMutex);
    m_Wake.wait_for(lock, interval, [this] { return m_bRun == 0; });
    return m_bRun != 0;
}

bool DeviceMonitor::IdentifyDevice() {
    return m_Link.IdentifyDevice();
}

void DeviceMonitor::Search() {
    if (!m_Link.FindDevice()) {
        if (m_Link.AccessDenied()) {
            // Sent again on every denied search; the flag only makes NoAccessEnded follow once.
            m_Listener.OnMonitorEvent({MonitorEvent::Kind::NoAccess});
            m_NoAccessShown = true;
        } else if (m_NoAccessShown) {
            m_Listener.OnMonitorEvent({MonitorEvent::Kind::NoAccessEnded});
            m_NoAccessShown = false;
        }
        return;
    }
    m_NoAccessShown = false;
    if (IdentifyDevice()) {
        m_Listener.OnMonitorEvent({MonitorEvent::Kind::Found, m_Link.DeviceVersion()});
    } else {
        // The handle stays held: this device is only probed until it goes away.
        m_Listener.OnMonitorEvent({MonitorEvent::Kind::NotAccessory});
    }
}

void DeviceMonitor::Probe() {
    if (m_Link.IsBusy()) return;
    if (m_Link.Ping()) return;
    // With the handle closed, the next pass searches again.
    m_Link.CloseDevice();
    m_Listener.OnMonitorEvent({MonitorEvent::Kind::Lost});
}

void DeviceMonitor::RunPass() {
    const auto reservation = m_Link.Reserve();
    Pass();
}

void DeviceMonitor::Pass() {
    if (m_Link.HoldsDevice()) {
        Probe();
    } else {
        Search();
    }
}

void DeviceMonitor::MonitorThreadProc() {
    while (m_bRun) {
        const bool holding = m_Link.HoldsDevice();
        if (!Sleep(holding ? m_Timing.probeInterval : m_Timing.searchInterval)) break;
        // An update may have searched meanwhile; act on what is held now, with the link reserved,
        // so that no search, identification or probe overlaps an update.
        const auto reservation = m_Link.Reserve();
        // If an update opened a device during a search sleep, holding is false but the link now
        // holds one: the pass is skipped and the next sleep uses the probe interval.
        if (m_Link.HoldsDevice() != holding) continue;
        Pass();
    }
}

}  // namespace tarnwick
