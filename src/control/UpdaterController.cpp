#include "control/UpdaterController.h"

#include "control/Language.h"
#include "control/Texts.h"
#include "update/FirmwareRelease.h"

namespace tarnwick {

UpdaterController::UpdaterController(HidBackend& backend, UpdaterView& view,
                                     ControllerTiming timing)
    : m_View(view),
      m_Engine(backend, *this, {}, 0,
               {.busyPause = timing.busyPause, .replyTimeoutMs = timing.replyTimeoutMs}),
      m_Monitor(m_Engine.Link(), *this, timing.monitor) {
    m_State.fileVersionText = FormatVersion(FIRMWARE_FILE_VERSION);
}

UpdaterController::~UpdaterController() {
    // The worker reports to this object until it ends.
    m_Monitor.Stop();
    while (m_Waiting > 0) {
        --m_Waiting;
        m_View.EndWaiting();
    }
}

void UpdaterController::Start() {
    Show();
    m_Monitor.Start();
}

void UpdaterController::Stop() {
    m_Monitor.Stop();
}

void UpdaterController::Click(bool force) {
    // Clicks that were queued while an update held this thread are dropped, not run again.
    if (m_InClick) return;
    m_InClick = true;
    m_State.busy = true;
    Show();
    m_Engine.Install(force);
    m_View.HandlePendingInput();
    m_State.busy = false;
    Show();
    m_InClick = false;
}

void UpdaterController::OnMonitorEvent(const MonitorEvent& event) {
    // The monitor's thread: the state belongs to the UI thread.
    m_View.Post([this, event] { Apply(event); });
}

void UpdaterController::Apply(const MonitorEvent& event) {
    switch (event.kind) {
        case MonitorEvent::Kind::Found:
            m_State.phase = Phase::Ready;
            m_State.deviceText = Translate(DEVICE_NAME_TEXT);
            m_State.deviceVersionText = FormatVersion(event.version);
            m_State.updateEnabled = true;
            break;
        case MonitorEvent::Kind::NotAccessory:
            // The Device Version field and the Update button keep what they showed.
            m_State.phase = Phase::NotAccessory;
            m_State.deviceText = Translate(NOT_ZANDREL_TEXT);
            break;
        case MonitorEvent::Kind::NoAccess:
            m_State.phase = Phase::NoAccess;
            m_State.deviceText = Translate(NO_ACCESS_TEXT);
            m_State.updateEnabled = false;
            break;
        case MonitorEvent::Kind::NoAccessEnded:
            m_State.phase = Phase::Searching;
            m_State.deviceText.clear();
            break;
        case MonitorEvent::Kind::Lost:
            m_State.phase = Phase::Searching;
            m_State.deviceText.clear();
            m_State.deviceVersionText.clear();
            m_State.updateEnabled = false;
            m_State.progress = 0;
            break;
    }
    Show();
}

void UpdaterController::OnEngineEvent(const EngineEvent& event) {
    // The update's events, on the UI thread that runs the click.
    switch (event.kind) {
        case EngineEvent::Kind::Identified:
            break;  // the monitor identifies for the dialog
        case EngineEvent::Kind::Started:
            m_State.phase = Phase::Updating;
            ++m_Waiting;
            m_View.BeginWaiting();
            m_State.progress = 0;
            Show();
            break;
        case EngineEvent::Kind::Progress: {
            // Past the end the bar starts again from its beginning, as a stepped progress bar
            // does.
            const int next = m_State.progress + 1;
            m_State.progress = next > m_State.progressRange ? 0 : next;
            Show();
            break;
        }
        case EngineEvent::Kind::Version:
            m_State.deviceVersionText = FormatVersion(event.version);
            Show();
            break;
        case EngineEvent::Kind::Ended:
            OnUpdateEnded(event.outcome);
            break;
    }
}

void UpdaterController::OnUpdateEnded(const UpdateOutcome& outcome) {
    if (outcome.result == UpdateResult::NoDevice) {
        // Nothing is shown: the fields keep what they showed until the monitor, now searching
        // again, finds the accessory.
        m_State.phase = Phase::Searching;
        Show();
        return;
    }
    m_State.phase = Phase::Ready;
    m_State.lastOutcome = outcome;
    if (m_Waiting > 0) {
        --m_Waiting;
        m_View.EndWaiting();
    }
    Show();
    const Message message = OutcomeMessage(outcome);
    m_View.ShowMessage(message.text, message.caption);
}

}  // namespace tarnwick
