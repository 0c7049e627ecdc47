// The updater's behaviour, shared by every frontend: it owns the device link, the monitor and the
// update, keeps the window's state, and tells its view what to show.
#pragma once

#include <chrono>
#include <cstdint>

#include "control/UpdaterState.h"
#include "control/UpdaterView.h"
#include "device/DeviceLink.h"
#include "device/DeviceMonitor.h"
#include "update/FirmwareUpdate.h"

namespace tarnwick {

// Timings of the device work; tests shorten them, the program uses the defaults.
struct ControllerTiming {
    MonitorTiming monitor{};
    std::chrono::milliseconds busyPause = BUSY_PAUSE;
    int replyTimeoutMs = REPLY_TIMEOUT_MS;
};

class UpdaterController final : private MonitorListener, private UpdateObserver {
  public:
    UpdaterController(HidBackend& backend, UpdaterView& view, ControllerTiming timing = {});
    // Stops the monitor first.
    ~UpdaterController() override;
    UpdaterController(const UpdaterController&) = delete;
    UpdaterController& operator=(const UpdaterController&) = delete;

    // Shows the starting state and starts the monitor. On the UI thread.
    void Start();
    // Stops the monitor and waits for it; the pass under way ends first. Safe to call again.
    void Stop();
    // The Update button: searches anew and installs the built-in release, on the calling (UI)
    // thread, then shows the outcome. A click that comes while one is handled is dropped.
    void Click(UpdateFlags flags);

    // The state last shown. On the UI thread.
    const UpdaterState& State() const { return m_State; }
    DeviceLink& Link() { return m_Link; }
    // Tests and the command line may run the monitor's passes themselves instead of starting it.
    DeviceMonitor& Monitor() { return m_Monitor; }

  private:
    void OnMonitorEvent(const MonitorEvent& event) override;
    void OnUpdateStarted() override;
    void OnProgressStep() override;
    void OnDeviceVersion(std::uint32_t version) override;
    void OnUpdateEnded(const UpdateOutcome& outcome) override;
    void Apply(const MonitorEvent& event);
    void Show() { m_View.ShowState(m_State); }

    UpdaterView& m_View;
    DeviceLink m_Link;
    DeviceMonitor m_Monitor;
    FirmwareUpdate m_Update;
    UpdaterState m_State;
    bool m_InClick = false;
    int m_Waiting = 0;  // wait cursors begun and not yet ended
};

}  // namespace tarnwick
