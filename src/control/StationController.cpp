#include "control/StationController.h"

#include <algorithm>

#include "control/AccessoryHandling.h"
#include "control/Outcomes.h"

namespace tarnwick {

std::size_t StationState::Ended() const {
    const auto sum = [](const StationCounts& c) {
        return static_cast<std::size_t>(c.done + c.nothing + c.failed);
    };
    return sum(updates) + sum(verifies);
}

double AccessoriesPerHour(std::size_t ended, std::chrono::steady_clock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    if (seconds < 1) return 0;
    return static_cast<double>(ended) * 3600.0 / seconds;
}

StationController::StationController(HidBackend& backend, StationListener& listener,
                                     StationSettings settings, RecordsFile* records,
                                     Interruption* interruption)
    : m_Listener(listener),
      m_Settings(settings),
      m_Records(records),
      m_Interruption(interruption != nullptr ? *interruption : m_OwnInterruption),
      m_Scheduler(backend, *this, m_Interruption,
                  {.timing = settings.timing, .probeInterval = settings.probeInterval}) {
    m_State.since = Clock::now();
    m_State.verb = settings.verb;
    m_State.force = settings.force;
}

StationController::~StationController() {
    if (!m_Thread.joinable()) return;
    Close();
    m_Thread.join();
}

void StationController::Start() {
    m_Thread = std::thread([this] { Run(); });
}

void StationController::Close() {
    m_Closed = true;
    // The station's own interruption ends the tries of a denied open too; one given (Ctrl+C) is
    // the caller's to raise.
    if (&m_Interruption == &m_OwnInterruption)
        m_Interruption.Raise();
    else
        m_Interruption.Wake();
}

void StationController::SetVerb(Verb verb) {
    std::lock_guard lock(m_Mutex);
    m_State.verb = verb;
}

void StationController::SetForce(bool force) {
    std::lock_guard lock(m_Mutex);
    m_State.force = force;
}

StationState StationController::State() const {
    std::lock_guard lock(m_Mutex);
    return m_State;
}

std::vector<EngineEvent> StationController::Results() const {
    std::lock_guard lock(m_Mutex);
    return m_Results;
}

bool StationController::ClosedOrRaised() const {
    return m_Closed || m_Interruption.Raised();
}

bool StationController::Closing() const {
    return ClosedOrRaised() || (m_Settings.count > 0 && m_Scheduler.Started() >= m_Settings.count);
}

void StationController::Run() {
    {
        std::lock_guard lock(m_Mutex);
        m_State.since = Clock::now();
    }
    auto nextSearch = Clock::now();
    for (;;) {
        if (!Closing() && Clock::now() >= nextSearch) {
            Search();
            nextSearch = Clock::now() + m_Settings.searchInterval;
        }
        const std::size_t handled = m_Scheduler.Handled();
        const bool raised = ClosedOrRaised();
        if (raised && !m_ToldClosing) {
            m_ToldClosing = true;
            {
                std::lock_guard lock(m_Mutex);
                m_State.closing = true;
            }
            Emit({.kind = StationEvent::Kind::Closing});
        }
        if (Closing() && handled == m_Scheduler.Started()) break;
        // Until the next search, a handling ends, or a close; once closing, no more searches.
        m_Scheduler.WaitUntil(Closing() ? Clock::time_point::max() : nextSearch, [&] {
            return ClosedOrRaised() != raised || m_Scheduler.Handled() != handled;
        });
    }
    m_Scheduler.Finish();
    // A last try for the records not written yet.
    if (m_Records != nullptr) {
        std::lock_guard lock(m_RecordsMutex);
        if (!m_Unrecorded.empty()) WriteRecordsLocked(NONE);
    }
    {
        std::lock_guard lock(m_Mutex);
        m_State.closing = true;
    }
    Emit({.kind = StationEvent::Kind::Stopped});
}

void StationController::Search() {
    const std::vector<std::string> listed = m_Scheduler.List();
    // A path is taken up again once the accessory handled there is gone: its connection failed,
    // or, when there was none to hold (no access, gone before it could be opened), a search did
    // not list the path. An accessory unplugged and plugged in again between two searches keeps
    // its path; its held connection has failed meanwhile all the same.
    m_Scheduler.Forget(listed);
    const auto now = Clock::now();
    std::erase_if(m_FirstListed, [&listed](const auto& entry) {
        return std::find(listed.begin(), listed.end(), entry.first) == listed.end();
    });
    for (const std::string& path : listed)
        if (!m_Scheduler.Taken(path)) m_FirstListed.emplace(path, now);

    // A line must not update what it cannot record: while a record is not written, none is
    // taken up (those under way finish), and each search tries to write it again.
    if (m_Records != nullptr) {
        std::lock_guard lock(m_RecordsMutex);
        if (!WriteRecordsLocked(NONE)) return;
    }
    for (const std::string& path : listed) {
        if (Closing()) break;
        const auto first = m_FirstListed.find(path);
        if (first == m_FirstListed.end()) continue;  // taken
        const Clock::time_point firstListed = first->second;
        m_FirstListed.erase(first);
        Take(path, firstListed);
    }
}

void StationController::Take(const std::string& path, Clock::time_point firstListed) {
    StationEvent taken{.kind = StationEvent::Kind::Taken, .path = path};
    bool force = false;
    {
        std::lock_guard lock(m_Mutex);
        taken.index = m_Scheduler.Started();
        taken.verb = m_State.verb;
        force = m_State.force && taken.verb == Verb::Install;
        ++m_State.taken;
        ++m_State.underWay;
    }
    Emit(taken);
    const Verb verb = taken.verb;
    m_Scheduler.Start(
        path,
        [this, verb, force,
         retryUntil = firstListed + m_Settings.accessGrace](AccessoryEngine& engine) {
            // Once begun, an update or a verify runs to its end, closed or not. A denied open is
            // tried again for a while (udev may give access to a new node a moment after it
            // appears); a close ends those tries at once, and the accessory is no access.
            HandleAccessory(engine, retryUntil, m_Settings.accessRetry, m_Interruption, verb,
                            force);
        },
        true);
}

void StationController::OnEngineEvent(const EngineEvent& event) {
    StationEvent told{
        .index = event.index, .path = event.path, .verb = event.verb, .engine = event};
    switch (event.kind) {
        case EngineEvent::Kind::Identified:
            told.kind = StationEvent::Kind::Identified;
            Emit(told);
            return;
        case EngineEvent::Kind::Progress:
            told.kind = StationEvent::Kind::Progress;
            Emit(told);
            return;
        case EngineEvent::Kind::Ended:
            OnEnded(event);
            return;
        default:
            return;
    }
}

void StationController::OnEnded(const EngineEvent& event) {
    std::lock_guard recordsLock(m_RecordsMutex);
    std::size_t at = 0;
    {
        std::lock_guard lock(m_Mutex);
        const int code = DescribeOutcome(event.outcome).exitCode;
        StationCounts& counts = event.verb == Verb::Verify ? m_State.verifies : m_State.updates;
        if (code == EXIT_DONE)
            ++counts.done;
        else if (code == EXIT_NOTHING_TO_DO)
            ++counts.nothing;
        else
            ++counts.failed;
        --m_State.underWay;
        at = m_Results.size();
        m_Results.push_back(event);
    }
    StationEvent ended{.kind = StationEvent::Kind::Ended,
                       .index = event.index,
                       .path = event.path,
                       .verb = event.verb,
                       .engine = event};
    if (m_Records != nullptr) {
        m_Unrecorded.push_back(at);
        // Earlier records that could not be written go first: the file keeps the order.
        ended.recorded = WriteRecordsLocked(at);
    }
    Emit(ended);
}

bool StationController::WriteRecordsLocked(std::size_t untold) {
    std::string problem;
    std::size_t written = 0;
    for (; written < m_Unrecorded.size(); ++written) {
        EngineEvent result;
        {
            std::lock_guard lock(m_Mutex);
            result = m_Results[m_Unrecorded[written]];
        }
        problem = m_Records->Append(EventJson(result));
        if (!problem.empty()) break;
        // One that an Ended event already told as not recorded: now it is.
        if (m_Unrecorded[written] != untold)
            Emit({.kind = StationEvent::Kind::Recorded,
                  .index = result.index,
                  .path = result.path,
                  .verb = result.verb,
                  .engine = result});
    }
    m_Unrecorded.erase(m_Unrecorded.begin(),
                       m_Unrecorded.begin() + static_cast<std::ptrdiff_t>(written));
    std::string before;
    {
        std::lock_guard lock(m_Mutex);
        before = m_State.recordsProblem;
        m_State.recordsProblem = problem;
        m_State.unrecorded = m_Unrecorded.size();
    }
    if (!problem.empty() && problem != before)
        Emit({.kind = StationEvent::Kind::RecordsFailed, .problem = problem});
    if (problem.empty() && !before.empty()) Emit({.kind = StationEvent::Kind::RecordsWritten});
    return m_Unrecorded.empty();
}

}  // namespace tarnwick
