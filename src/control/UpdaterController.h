// The dialog's behaviour, shared by the Qt and Win32 dialogs: a client of the engine (which it runs
// without a path: the Update button searches anew, as the dialog always has) beside the monitor on
// the engine's link. It keeps the window's state and tells its view what to show.
#pragma once

#include <chrono>
#include <cstdint>

#include "control/UpdaterState.h"
#include "control/UpdaterView.h"
#include "device/DeviceLink.h"
#include "device/DeviceMonitor.h"
#include "update/AccessoryEngine.h"

namespace tarnwick {

// Timings of the device work; tests shorten them, the program uses the defaults.
struct ControllerTiming {
    MonitorTiming monitor{};
    std::chrono::milliseconds busyPause = BUSY_PAUSE;
    int replyTimeoutMs = REPLY_TIMEOUT_MS;
};

class UpdaterController final : private MonitorListener, private EngineListener {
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
    // thread, then shows the outcome. force: Shift was held at the click. A click that comes while
    // one is handled is dropped.
    void Click(bool force);

    // The state last shown. On the UI thread.
    const UpdaterState& State() const { return m_State; }
    DeviceLink& Link() { return m_Engine.Link(); }
    // Tests may run the monitor's passes themselves instead of starting it.
    DeviceMonitor& Monitor() { return m_Monitor; }

  private:
    void OnMonitorEvent(const MonitorEvent& event) override;
    void OnEngineEvent(const EngineEvent& event) override;
    void OnUpdateEnded(const UpdateOutcome& outcome);
    void Apply(const MonitorEvent& event);
    void Show() { m_View.ShowState(m_State); }

    UpdaterView& m_View;
    AccessoryEngine m_Engine;
    DeviceMonitor m_Monitor;
    UpdaterState m_State;
    bool m_InClick = false;
    int m_Waiting = 0;  // wait cursors begun and not yet ended
};

}  // namespace tarnwick
