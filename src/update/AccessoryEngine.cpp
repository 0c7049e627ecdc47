/*
 * Takes one accessory through identification, installation or verification and turns what happens
 * into events for one listener. Begin sets the verb and the step count that later events carry.
 * With a path, a verb then opens the accessory through OpenAccessory and leaves the exchanges to
 * m_Update or m_Check. Those two call back through the private observer methods, and each ending
 * passes through Report, which completes the record. Link, verb and start time are shared state,
 * so one verb has to end before the next begins.
 */
#include "update/AccessoryEngine.h"

#include <algorithm>
#include <vector>

namespace tarnwick {

UpdateResult EndOfIdentification(Identification found) {
    switch (found) {
        case Identification::NotAccessory:
            return UpdateResult::NotAccessory;
        case Identification::NoAccess:
            return UpdateResult::NoAccess;
        case Identification::Identified:  // a verb goes on; should it not, nothing was found
        case Identification::Gone:
            break;
    }
    return UpdateResult::Gone;
}

// m_Link is declared before m_Update and m_Check because both are built with a reference to it.
// They also get this object as their observer while it is still being constructed, so their
// constructors may only store that reference.
AccessoryEngine::AccessoryEngine(HidBackend& backend, EngineListener& listener, std::string path,
                                 std::size_t index, EngineTiming timing, std::mutex* hidLock)
    : m_Listener(listener),
      m_Backend(backend),
      m_Path(std::move(path)),
      m_Index(index),
      m_HidLock(hidLock),
      m_Link(backend, timing.replyTimeoutMs),
      m_Update(m_Link, *this, g_BlockChecksums, timing.busyPause),
      m_Check(m_Link, *this, g_BlockChecksums) {}

void AccessoryEngine::Begin(Verb verb) {
    m_Verb = verb;
    m_Step = 0;
    // Set once and kept, so the seconds in the record run from the first verb: an Install after
    // Identify counts the identification too.
    if (!m_Began) m_Began = std::chrono::steady_clock::now();
}

bool AccessoryEngine::OpenAccessory(OpenError& error) {
    std::unique_lock<std::mutex> lock;
    // Held until return, so that listing and opening are one step to the other engines that share
    // the mutex.
    if (m_HidLock != nullptr) lock = std::unique_lock(*m_HidLock);
    if (m_Path.empty()) {
        // The dialog's search: the first interface with the accessory's IDs that opens.
        if (m_Link.FindDevice()) return true;
        error = m_Link.AccessDenied() ? OpenError::AccessDenied : OpenError::Failed;
        return false;
    }
    // Only an interface listed with the accessory's IDs is opened: the path may have been given
    // to another device since it was listed.
    const std::vector<std::string> listed = m_Backend.ListInterfaces(DEVICE_VID, DEVICE_PID);
    if (std::find(listed.begin(), listed.end(), m_Path) == listed.end()) {
        // This way out never reaches OpenPath, so a connection held from an earlier verb is let go
        // here.
        m_Link.CloseDevice();
        error = OpenError::Failed;
        return false;
    }
    return m_Link.OpenPath(m_Path, error);
}

Identification AccessoryEngine::Identify() {
    Begin(Verb::Identify);
    const auto reservation = m_Link.Reserve();
    OpenError error = OpenError::None;
    if (!OpenAccessory(error))
        return error == OpenError::AccessDenied ? Identification::NoAccess : Identification::Gone;
    if (!m_Link.IdentifyDevice()) return Identification::NotAccessory;
    EngineEvent event = Event(EngineEvent::Kind::Identified);
    event.version = m_Link.DeviceVersion();
    // The listener runs with the link's reservation still held here, whereas an Ended event goes
    // out after its release.
    m_Listener.OnEngineEvent(event);
    return Identification::Identified;
}

bool AccessoryEngine::Reopen(Verb verb, UpdateResult gone) {
    Begin(verb);
    bool opened = false;
    {
        // The inner block releases the reservation before Report calls the listener, and before
        // InstallOnHeld or CheckHeld takes its own.
        const auto reservation = m_Link.Reserve();
        OpenError error = OpenError::None;
        opened = OpenAccessory(error);
    }
    if (!opened) Report(UpdateOutcome{.result = gone});
    return opened;
}

UpdateOutcome AccessoryEngine::Install(bool force) {
    if (m_Path.empty()) {
        // The dialog's Update button: the busy flag, the pause and the search anew.
        Begin(Verb::Install);
        // No Report is needed here: the end comes back through OnUpdateEnded, even when the search
        // finds nothing.
        return m_Update.InstallRelease(force);
    }
    // Gone before its update began.
    if (!Reopen(Verb::Install, UpdateResult::NoDevice))
        return UpdateOutcome{.result = UpdateResult::NoDevice};
    return m_Update.InstallOnHeld(force);
}

UpdateOutcome AccessoryEngine::Verify() {
    if (!Reopen(Verb::Verify, UpdateResult::Gone))
        return UpdateOutcome{.result = UpdateResult::Gone};
    return m_Check.CheckHeld();
}

void AccessoryEngine::End(UpdateResult result, Verb verb) {
    Begin(verb);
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
    event.verb = m_Verb;
    event.path = m_Path;
    event.index = m_Index;
    event.steps = ProgressSteps(m_Verb);
    return event;
}

void AccessoryEngine::Report(UpdateOutcome outcome) {
    EngineEvent event = Event(EngineEvent::Kind::Ended);
    event.outcome = outcome;
    event.time = std::chrono::system_clock::now();
    const auto took =
        std::chrono::steady_clock::now() - m_Began.value_or(std::chrono::steady_clock::now());
    // The duration comes from the steady clock, so setting the system clock during an update
    // changes only the time of the record.
    event.seconds = std::chrono::duration<double>(took).count();
    // An update's record has the version that its gate judged; every other the one last read.
    const bool updated = m_Verb == Verb::Install && outcome.result != UpdateResult::NoDevice &&
                         ReachedAccessory(outcome.result);
    // After an update from 0x0101 to 0x0102 the link has already read 0x0102, so only
    // VersionBefore still gives 0x0101. With NoDevice no flashing ran, and VersionBefore could be
    // left from an earlier run.
    event.from = updated ? m_Update.VersionBefore() : m_Link.LastVersion();
    if (m_Verb == Verb::Install && outcome.result == UpdateResult::Ok)
        event.to = m_Update.VersionAfter();
    m_Listener.OnEngineEvent(event);
}

void AccessoryEngine::OnUpdateStarted() {
    m_Listener.OnEngineEvent(Event(EngineEvent::Kind::Started));
}

void AccessoryEngine::OnProgressStep() {
    EngineEvent event = Event(EngineEvent::Kind::Progress);
    // Counted up before sending, so the first step is reported as 1.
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
