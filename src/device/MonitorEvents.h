// What the background monitor reports: the accessory found, lost, or found but unusable.
#pragma once

#include <cstdint>

namespace tarnwick {

struct MonitorEvent {
    enum class Kind {
        Found,          // the accessory identified itself; version is its firmware version
        NotAccessory,   // a device with the accessory's IDs did not identify as the accessory
        NoAccess,       // the accessory is there, but no interface of it may be opened
        NoAccessEnded,  // the accessory that could not be opened is no longer there
        Lost,           // the held device stopped answering: it was unplugged
    };
    Kind kind = Kind::Lost;
    std::uint32_t version = 0;
};

// Told of each event, on the monitor's thread: an implementation hands it over without waiting
// for any other thread.
class MonitorListener {
  public:
    virtual ~MonitorListener() = default;
    virtual void OnMonitorEvent(const MonitorEvent& event) = 0;
};

}  // namespace tarnwick
