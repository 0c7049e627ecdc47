// One accessory from its first open to its outcome, for every face. Its verbs: identify it, install
// the built-in release through the version gate, verify that its flash holds the release. Each
// opens the accessory through one step (at a path, or the first one found as the dialog does),
// and each reports its steps and its end as EngineEvents that carry what a record needs. It knows
// no toolkit and no view.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "device/DeviceLink.h"
#include "update/FirmwareCheck.h"
#include "update/FirmwareUpdate.h"
#include "update/UpdateOutcome.h"
#include "update/Verbs.h"

namespace tarnwick {

// Timings of the device work; tests shorten them, the program uses the defaults.
struct EngineTiming {
    std::chrono::milliseconds busyPause = BUSY_PAUSE;  // the dialog's pause before its search
    int replyTimeoutMs = REPLY_TIMEOUT_MS;
};

// One event of an accessory's handling, the one type that every face reads.
struct EngineEvent {
    enum class Kind {
        Identified,  // the accessory identified itself; version is its version
        Started,     // an update or a verify found the accessory and begins
        Progress,    // step of steps done (ProgressSteps of the verb)
        Version,     // version is the one the accessory reported after writing
        Ended,       // the handling ended with outcome; the record's fields below are set
    };
    Kind kind = Kind::Ended;
    Verb verb = Verb::Install;  // the verb that reports it (Identify: ended at identification)
    std::string path;           // where the accessory is; empty for the dialog's search
    std::size_t index = 0;      // the accessory's number among those handled together
    std::uint32_t version = 0;
    int step = 0;
    int steps = ProgressSteps(Verb::Install);
    UpdateOutcome outcome{.result = UpdateResult::NoDevice};  // set by Ended
    // The record of the handling: when it ended, the version the accessory reported before the
    // update and at the end of a successful one (none when not read), and how long it took.
    std::chrono::system_clock::time_point time;
    std::optional<std::uint32_t> from;
    std::optional<std::uint32_t> to;
    double seconds = 0;
};

// Told of each event, on the thread that runs the engine.
class EngineListener {
  public:
    virtual ~EngineListener() = default;
    virtual void OnEngineEvent(const EngineEvent& event) = 0;
};

// What identification found.
enum class Identification {
    Identified,    // the accessory, with its version
    NotAccessory,  // a device with its IDs that did not identify (held all the same)
    NoAccess,      // there, but it may not be opened
    Gone,          // not there any more, or in use elsewhere
};

// How a handling that ends at identification ends: NotAccessory, NoAccess or Gone (Identified
// gives none: a verb goes on).
UpdateResult EndOfIdentification(Identification found);

class AccessoryEngine final : private UpdateObserver {
  public:
    // path: the accessory's interface, which only a listing with the accessory's IDs may have
    // given; empty to search as the dialog does (the first one that opens). hidLock, when given,
    // serialises the enumerations and opens with other engines over the same backend.
    AccessoryEngine(HidBackend& backend, EngineListener& listener, std::string path = {},
                    std::size_t index = 0, EngineTiming timing = {}, std::mutex* hidLock = nullptr);

    // Opens the accessory at the path and identifies it. May be called again, while it is not
    // identified, to try again.
    Identification Identify();
    // Installs the built-in release, then reports Ended with the record. At a path the accessory
    // is opened anew there first (a fresh connection, no stale reply); without a path this is the
    // dialog's Update button: the link is marked busy, a probe under way is let end (the busy
    // pause) and the accessory is searched for anew. force lets the gate pass the release's
    // version and above.
    UpdateOutcome Install(bool force);
    // Compares the checksum of each block that the update writes with the release's, then reports
    // Ended with the record. At a path the accessory is opened anew first, as for Install. It
    // sends only version and checksum queries.
    UpdateOutcome Verify();
    // Ends a handling whose verb never ran (identification failed): reports Ended with result,
    // as the verb that was to run.
    void End(UpdateResult result, Verb verb = Verb::Install);

    // Whether a connection is held; Probe pings it, as the dialog's monitor does, and lets it go
    // when that fails (false: gone, or nothing was held).
    bool Holds() { return m_Link.HoldsDevice(); }
    bool Probe();

    const std::string& Path() const { return m_Path; }
    std::size_t Index() const { return m_Index; }
    // The version last reported; 0 when none was.
    std::uint32_t Version() const { return m_Link.DeviceVersion(); }
    DeviceLink& Link() { return m_Link; }

  private:
    void OnUpdateStarted() override;
    void OnProgressStep() override;
    void OnDeviceVersion(std::uint32_t version) override;
    void OnUpdateEnded(const UpdateOutcome& outcome) override;
    // The one step by which every verb reaches the accessory: at the path (only an interface
    // listed with the accessory's IDs), or the first one found. The caller holds the reservation.
    bool OpenAccessory(OpenError& error);
    // Opens the accessory anew for a verb at a path; false (reported as an end) when it is gone.
    bool Reopen(Verb verb, UpdateResult gone);
    void Begin(Verb verb);
    EngineEvent Event(EngineEvent::Kind kind) const;
    void Report(UpdateOutcome outcome);

    EngineListener& m_Listener;
    HidBackend& m_Backend;
    const std::string m_Path;
    const std::size_t m_Index;
    std::mutex* const m_HidLock;
    DeviceLink m_Link;
    FirmwareUpdate m_Update;
    FirmwareCheck m_Check;
    Verb m_Verb = Verb::Identify;
    std::optional<std::chrono::steady_clock::time_point> m_Began;
    int m_Step = 0;
};

}  // namespace tarnwick
