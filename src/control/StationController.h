// A production station, for every face that shows one (the command line's watch, the station
// windows): it looks for accessories about once a second and takes each one up once per plug-in,
// several at once on the AccessoryScheduler (identification, an open that is denied tried again for
// a while, then the update through the version gate, or a verify), counts the results and keeps
// their records, then holds each accessory until it is unplugged. It knows no toolkit: a face reads
// its state and is told its events.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/AccessoryScheduler.h"
#include "control/EventWriters.h"
#include "control/Interruption.h"
#include "control/RecordsFile.h"
#include "update/AccessoryEngine.h"

namespace tarnwick {

// Timings and limits of a station; tests shorten the timings, the program uses the defaults.
struct StationSettings {
    EngineTiming timing{};
    // How often a held accessory is probed, as the dialog's monitor does.
    std::chrono::milliseconds probeInterval{200};
    // How often the station looks for accessories.
    std::chrono::milliseconds searchInterval{1000};
    // How long after its path was first listed an accessory that may not be opened yet is tried
    // again (its access rights may still be being set up), and how often meanwhile.
    std::chrono::milliseconds accessGrace{3000};
    std::chrono::milliseconds accessRetry{200};
    // No more accessory is taken up once this many have been; 0: no limit.
    std::size_t count = 0;
    // What an accessory taken up gets, until SetVerb and SetForce change it: Install (through the
    // version gate, or over any version with force) or Verify.
    Verb verb = Verb::Install;
    bool force = false;
};

// One event of a station, as a face shows it.
struct StationEvent {
    enum class Kind {
        Taken,       // an accessory plugged in is taken up: a new row (index, path, verb)
        Identified,  // it identified itself: engine.version
        Progress,    // engine.step of engine.steps done
        // Its handling ended: engine holds the outcome and the record. When the station keeps
        // records, recorded tells whether the record is on the disk already (written, flushed and
        // synced before this event); when it is not, Recorded follows once it is.
        Ended,
        Recorded,        // the record of accessory index, which could not be written, now is
        RecordsFailed,   // a record could not be written (problem): no accessory is taken up
        RecordsWritten,  // every record is written again: accessories are taken up again
        // Close() or the interruption (not count reached): none is taken up any more; those
        // under way finish.
        Closing,
        // Every handling has ended and the records not written yet had a last try (State()
        // tells how many are left); Run() returns.
        Stopped,
    };
    Kind kind = Kind::Taken;
    std::size_t index = 0;  // the accessory's number, from 0 in the order taken up
    std::string path{};
    Verb verb = Verb::Install;  // what it gets (Install or Verify)
    EngineEvent engine{};       // Identified, Progress, Ended: the engine's event
    bool recorded = false;      // Ended
    std::string problem{};      // RecordsFailed: why the record could not be written
};

// Told of each event, on the station's threads: Taken, Closing, Stopped and what a later try to
// write the records gives from the thread that runs the station; the others from the accessory's
// thread. A face with a UI thread posts them to it. Events of one accessory come in order, and a
// record's events in the order of the writes. The listener may call State() and Results().
class StationListener {
  public:
    virtual ~StationListener() = default;
    virtual void OnStationEvent(const StationEvent& event) = 0;
};

// The results of one verb, as the watch's summary counts them: done (EXIT_DONE), nothing to do
// (EXIT_NOTHING_TO_DO: already current, another version) and failed (any other code, no access
// included).
using StationCounts = WatchCounts;

struct StationState {
    std::chrono::steady_clock::time_point since;  // when Run() began
    StationCounts updates;                        // the accessories updated (Install)
    StationCounts verifies;                       // and verified
    std::size_t taken = 0;                        // taken up so far
    std::size_t underWay = 0;                     // taken up and not yet ended
    Verb verb = Verb::Install;                    // what the next one gets
    bool force = false;
    bool closing = false;
    std::string recordsProblem;  // why a record cannot be written; empty while they can
    std::size_t unrecorded = 0;  // results whose record is not written yet
    // The counts of verb.
    const StationCounts& Counts(Verb of) const { return of == Verb::Verify ? verifies : updates; }
    std::size_t Ended() const;
};

// How many accessories an hour ended counts in elapsed (0 before the first second).
double AccessoriesPerHour(std::size_t ended, std::chrono::steady_clock::duration elapsed);

class StationController final : private EngineListener {
  public:
    using Clock = std::chrono::steady_clock;

    // backend: reaches the accessories. listener: told the events. records: where each result's
    // record goes (none: no records are kept). interruption: ends the station as Close() does
    // (the command line's Ctrl+C); none: the station's own.
    StationController(HidBackend& backend, StationListener& listener, StationSettings settings,
                      RecordsFile* records = nullptr, Interruption* interruption = nullptr);
    // Closes what Start() began, and waits for it.
    ~StationController() override;
    StationController(const StationController&) = delete;
    StationController& operator=(const StationController&) = delete;

    // Runs the station on the calling thread until it is closed (or count accessories have been
    // taken up) and every handling has ended; then lets the held accessories go.
    void Run();
    // Runs it on a thread of its own instead, for a face whose thread must stay free.
    void Start();
    // No accessory is taken up any more; those under way run to their end (an open that is being
    // tried again ends at once, as no access), then Run() returns. From any thread.
    void Close();

    // What the accessories taken up from now on get. From any thread.
    void SetVerb(Verb verb);
    void SetForce(bool force);

    // From any thread.
    StationState State() const;
    // Every result of this run, in the order they ended (what Ended told).
    std::vector<EngineEvent> Results() const;

  private:
    bool ClosedOrRaised() const;
    bool Closing() const;
    void Search();
    void Take(const std::string& path, Clock::time_point firstListed);
    void OnEngineEvent(const EngineEvent& event) override;
    void OnEnded(const EngineEvent& event);
    // Writes the records not written yet, in order, and tells how that went: Recorded for each
    // but the result at untold (an index into m_Results, or NONE), whose Ended is still to go out.
    // Under m_RecordsMutex. True when none is left.
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    bool WriteRecordsLocked(std::size_t untold);
    void Emit(const StationEvent& event) { m_Listener.OnStationEvent(event); }

    StationListener& m_Listener;
    const StationSettings m_Settings;
    RecordsFile* const m_Records;
    Interruption m_OwnInterruption;
    Interruption& m_Interruption;
    std::atomic<bool> m_Closed{false};

    // The records file, the results not written to it yet, and the events about them, which go
    // out under this lock so that they come in the order of the writes. Taken before m_Mutex.
    std::mutex m_RecordsMutex;
    std::vector<std::size_t> m_Unrecorded;  // indexes into m_Results, in order

    mutable std::mutex m_Mutex;  // what follows
    StationState m_State;
    std::vector<EngineEvent> m_Results;

    // The thread that runs the station only.
    std::map<std::string, Clock::time_point> m_FirstListed;  // listed, not taken up yet
    bool m_ToldClosing = false;
    std::thread m_Thread;            // Start()'s
    AccessoryScheduler m_Scheduler;  // last: its threads end before what they use
};

}  // namespace tarnwick
