#include "update/AccessoryEngine.h"

#include <algorithm>
#include <vector>

namespace tarnwick {

AccessoryEngine::AccessoryEngine(HidBackend& backend, EngineListener& listener, std::string path,
                                 std::size_t index, EngineTiming timing, std::mutex* hidLock)
    : m_Listener(listener),
      m_Backend(backend),
      m_Path(std::move(path)),
      m_Index(index),
      m_HidLock(hidLock),
      m_Link(backend, timing.replyTimeoutMs),
      m_Update(m_Link, *this, g_BlockChecksums, timing.busyPause) {}

void AccessoryEngine::Begin() {
    if (!m_Began) m_Began = std::chrono::steady_clock::now();
}

bool AccessoryEngine::Open(OpenError& error) {
    std::unique_lock<std::mutex> lock;
    if (m_HidLock != nullptr) lock = std::unique_lock(*m_HidLock);
    // Only an interface listed with the accessory's IDs is opened: the path may have been given
    // to another device since it was listed.
    const std::vector<std::string> listed = m_Backend.ListInterfaces(DEVICE_VID, DEVICE_PID);
    if (std::find(listed.begin(), listed.end(), m_Path) == listed.end()) {
        m_Link.CloseDevice();
        error = OpenError::Failed;
        return false;
    }
    return m_Link.OpenPath(m_Path, error);
}

Identification AccessoryEngine::Identify() {
    Begin();
    const auto reservation = m_Link.Reserve();
    if (m_Path.empty()) {
        if (!m_Link.FindDevice())
            return m_Link.AccessDenied() ? Identification::NoAccess : Identification::Gone;
    } else {
        OpenError error = OpenError::None;
        if (!Open(error))
            return error == OpenError::AccessDenied ? Identification::NoAccess
                                                    : Identification::Gone;
    }
    if (!m_Link.IdentifyDevice()) return Identification::NotAccessory;
    EngineEvent event = Event(EngineEvent::Kind::Identified);
    event.version = m_Link.DeviceVersion();
    m_Listener.OnEngineEvent(event);
    return Identification::Identified;
}

UpdateOutcome AccessoryEngine::Install(bool force) {
    Begin();
    m_Step = 0;
    if (m_Path.empty()) return m_Update.InstallRelease(force);
    bool opened = false;
    {
        const auto reservation = m_Link.Reserve();
        OpenError error = OpenError::None;
        opened = Open(error);
    }
    if (!opened) {
        const UpdateOutcome outcome{};  // NoDevice: gone before its update began
        Report(outcome);
        return outcome;
    }
    return m_Update.InstallOnHeld(force);
}

void AccessoryEngine::End(UpdateResult result) {
    Begin();
    Report(UpdateOutcome{.result = result});
}

bool AccessoryEngine::Probe() {
    if (!m_Link.HoldsDevice()) return false;
    if (m_Link.Ping()) return true;
    m_Link.CloseDevice();
    return false;
}

EngineEvent AccessoryEngine::Event(EngineEvent::Kind kind) const {
    EngineEvent event;
    event.kind = kind;
    event.path = m_Path;
    event.index = m_Index;
    return event;
}

void AccessoryEngine::Report(UpdateOutcome outcome) {
    EngineEvent event = Event(EngineEvent::Kind::Ended);
    event.outcome = outcome;
    event.time = std::chrono::system_clock::now();
    const auto took =
        std::chrono::steady_clock::now() - m_Began.value_or(std::chrono::steady_clock::now());
    event.seconds = std::chrono::duration<double>(took).count();
    const bool updated =
        outcome.result != UpdateResult::NoDevice && outcome.result != UpdateResult::NotAccessory &&
        outcome.result != UpdateResult::NoAccess && outcome.result != UpdateResult::Gone;
    event.from = updated ? m_Update.VersionBefore() : m_Link.LastVersion();
    if (outcome.result == UpdateResult::Ok) event.to = m_Update.VersionAfter();
    m_Listener.OnEngineEvent(event);
}

void AccessoryEngine::OnUpdateStarted() {
    m_Listener.OnEngineEvent(Event(EngineEvent::Kind::Started));
}

void AccessoryEngine::OnProgressStep() {
    EngineEvent event = Event(EngineEvent::Kind::Progress);
    event.step = ++m_Step;
    m_Listener.OnEngineEvent(event);
}

void AccessoryEngine::OnDeviceVersion(std::uint32_t version) {
    EngineEvent event = Event(EngineEvent::Kind::Version);
    event.version = version;
    m_Listener.OnEngineEvent(event);
}

void AccessoryEngine::OnUpdateEnded(const UpdateOutcome& outcome) {
    Report(outcome);
}

}  // namespace tarnwick
