#include "device/DeviceMonitor.h"

namespace tarnwick {

CDeviceMonitor::CDeviceMonitor(CDeviceLink& link, IMonitorListener& listener, MonitorTiming timing)
    : m_Link(link), m_Listener(listener), m_Timing(timing) {}

CDeviceMonitor::~CDeviceMonitor() {
    Stop();
}

void CDeviceMonitor::Start() {
    if (m_pMonitorThread) return;
    m_bRun = 1;
    m_Link.CloseDevice();
    m_Link.m_bBusy = 0;
    m_pMonitorThread = std::make_unique<std::thread>([this] { MonitorThreadProc(); });
}

void CDeviceMonitor::Stop() {
    {
        std::lock_guard lock(m_WakeMutex);
        m_bRun = 0;
    }
    m_Wake.notify_all();
    if (m_pMonitorThread) {
        m_pMonitorThread->join();
        m_pMonitorThread.reset();
    }
}

bool CDeviceMonitor::Sleep(std::chrono::milliseconds interval) {
    std::unique_lock lock(m_WakeMutex);
    m_Wake.wait_for(lock, interval, [this] { return m_bRun == 0; });
    return m_bRun != 0;
}

int CDeviceMonitor::IdentifyDevice() {
    auto guard = m_Link.Lock();
    m_nBlock = 0;
    const Exchange version = m_Link.ReadVersion();
    if (!version.written) return 0;
    if (version.replied && m_Link.ReplyIdentity() == DEVICE_IDENTITY) m_nBlock = 1;
    // The checksum of the whole flash is asked for as the accessory expects; its reply is unused.
    m_dwBlockAddress = FLASH_BASE;
    if (!m_Link.ReadChecksum(m_dwBlockAddress, BLOCK_COUNT).written) return 0;
    return m_nBlock;
}

void CDeviceMonitor::Search() {
    if (!m_Link.FindDevice()) {
        if (m_Link.AccessDenied()) {
            m_Listener.OnMonitorEvent({MonitorEvent::Kind::NoAccess});
            m_bNoAccessShown = true;
        } else if (m_bNoAccessShown) {
            m_Listener.OnMonitorEvent({MonitorEvent::Kind::NoAccessEnded});
            m_bNoAccessShown = false;
        }
        return;
    }
    m_bNoAccessShown = false;
    if (IdentifyDevice()) {
        m_Listener.OnMonitorEvent({MonitorEvent::Kind::Found, m_Link.m_dwDeviceVersion});
    } else {
        // The handle stays held: this device is only probed until it goes away.
        m_Listener.OnMonitorEvent({MonitorEvent::Kind::NotAccessory});
    }
}

void CDeviceMonitor::Probe() {
    if (m_Link.m_bBusy) return;
    if (m_Link.Ping()) return;
    m_Link.CloseDevice();
    m_Listener.OnMonitorEvent({MonitorEvent::Kind::Lost});
}

void CDeviceMonitor::RunPass() {
    auto guard = m_Link.Lock();
    if (m_Link.HoldsDevice()) {
        Probe();
    } else {
        Search();
    }
}

void CDeviceMonitor::MonitorThreadProc() {
    while (m_bRun) {
        const bool holding = m_Link.HoldsDevice();
        if (!Sleep(holding ? m_Timing.probeInterval : m_Timing.searchInterval)) break;
        // An update may have searched meanwhile; act on what is held now, under the guard, so
        // that no search, identification or probe overlaps an update.
        auto guard = m_Link.Lock();
        if (m_Link.HoldsDevice() != holding) continue;
        RunPass();
    }
}

}  // namespace tarnwick
