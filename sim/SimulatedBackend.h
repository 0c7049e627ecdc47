// An in-process HID backend over simulated accessories, for tests and the demo: accessories and
// decoys can be plugged and unplugged at any moment, and faults injected at chosen reports.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/HidBackend.h"
#include "sim/SimulatedAccessory.h"

namespace tarnwick::sim {

// Faults of one accessory. Counts are 1-based and run from the accessory's creation.
struct Faults {
    int failWrite = 0;      // this write fails; the accessory stays plugged
    int unplugAtWrite = 0;  // the accessory is pulled as this write arrives (it fails)
    int unplugAtRead = 0;   // the accessory is pulled as this read starts (it fails)
    int silentAtReply = 0;  // this reply is never sent: the read waiting for it times out
    bool silent = false;    // no reply is ever sent
    OpenError refuseOpen = OpenError::None;  // every open fails with this reason
};

// Pacing of the replies, to look like a real accessory in the demo.
struct Pacing {
    std::chrono::microseconds perReport{0};
    std::chrono::microseconds perErase{0};
};

class SimulatedBackend final : public HidBackend {
  public:
    SimulatedBackend();
    ~SimulatedBackend() override;

    // Adds an accessory, plugged in, and returns its number. Its path sorts in order of addition.
    int Add(SimulatedAccessory accessory = SimulatedAccessory(),
            std::uint16_t vendorId = DEVICE_VID, std::uint16_t productId = DEVICE_PID);
    void Plug(int id);
    void Unplug(int id);
    bool IsPlugged(int id) const;

    void SetFaults(int id, const Faults& faults);
    void SetPacing(int id, const Pacing& pacing);
    // Whether Received() keeps what the accessory receives (on by default).
    void SetRecording(int id, bool record);
    // Runs f on the accessory's model under the backend's lock.
    void WithAccessory(int id, const std::function<void(SimulatedAccessory&)>& f);

    // Every transfer that reached the accessory, as written (report-ID byte first).
    std::vector<Report> Received(int id) const;
    int Writes(int id) const;  // write attempts, failed ones included
    int Reads(int id) const;   // read attempts, failed ones included
    int Opens(int id) const;   // successful opens
    int OpenHandles(int id) const;

    std::vector<std::string> ListInterfaces(std::uint16_t vendorId,
                                            std::uint16_t productId) override;
    std::unique_ptr<HidDevice> Open(const std::string& path, OpenError& error) override;

  private:
    class Handle;
    struct Slot;
    friend class Handle;

    bool Write(int id, unsigned generation, std::span<const std::uint8_t> transfer);
    int Read(Handle& handle, std::span<std::uint8_t> report, int timeoutMs);
    void Close(Handle& handle);
    void UnplugLocked(Slot& slot);

    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<std::unique_ptr<Slot>> m_Slots;
};

}  // namespace tarnwick::sim
