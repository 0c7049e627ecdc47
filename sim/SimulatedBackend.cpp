/*
 * Keeps a list of simulated accessories and lets callers open, write and read them as HID devices.
 * A write goes through a handle to the accessory's model, and the model's reply is queued on the
 * handles open on that accessory, where Read picks it up. One mutex guards all slots and queues,
 * and one condition variable wakes waiting readers when a reply arrives or an accessory is
 * unplugged. Handles refer back to the backend, so they must be destroyed before it.
 */
#include "sim/SimulatedBackend.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace tarnwick::sim {

// State of one accessory, whose id is its index in m_Slots. Slots are not removed, even on
// unplugging, so ids stay valid; an id that was never given out makes at() throw
// std::out_of_range.
struct SimulatedBackend::Slot {
    explicit Slot(SimulatedAccessory model) : accessory(std::move(model)) {}
    SimulatedAccessory accessory;
    std::uint16_t vendorId = DEVICE_VID;
    std::uint16_t productId = DEVICE_PID;
    std::string path;
    bool plugged = true;
    unsigned generation = 0;  // grows at every unplug; handles of an older one are dead
    Faults faults;
    Pacing pacing;
    bool recording = true;
    std::vector<Report> received;
    // Not owned: Open adds each handle and its destructor takes it out through Close, so no
    // pointer here outlives its handle.
    std::vector<Handle*> handles;
    int writes = 0;
    int reads = 0;
    int replies = 0;
    int opens = 0;
};

// One opened connection. It remembers the slot's generation at opening, which is how Write and
// Read tell that the accessory was unplugged since, even if it is plugged in again.
class SimulatedBackend::Handle final : public HidDevice {
  public:
    Handle(SimulatedBackend& backend, int id, unsigned generation)
        : m_Backend(backend), id(id), generation(generation) {}
    ~Handle() override { m_Backend.Close(*this); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool Write(std::span<const std::uint8_t> transfer) override {
        return m_Backend.Write(id, generation, transfer);
    }
    int Read(std::span<std::uint8_t> report, int timeoutMs) override {
        return m_Backend.Read(*this, report, timeoutMs);
    }

    SimulatedBackend& m_Backend;
    const int id;
    const unsigned generation;
    std::deque<WireReport> replies;  // guarded by the backend's mutex
};

// Constructor and destructor are defined here because destroying the slot pointers needs the
// complete Slot type, which the header only declares.
SimulatedBackend::SimulatedBackend() = default;
SimulatedBackend::~SimulatedBackend() = default;

int SimulatedBackend::Add(SimulatedAccessory accessory, std::uint16_t vendorId,
                          std::uint16_t productId) {
    std::lock_guard lock(m_Mutex);
    const int id = static_cast<int>(m_Slots.size());
    char path[32];
    // Zero padding keeps text order equal to numeric order: sim:0002 sorts before sim:0010.
    std::snprintf(path, sizeof path, "sim:%04d", id);
    auto slot = std::make_unique<Slot>(std::move(accessory));
    slot->vendorId = vendorId;
    slot->productId = productId;
    slot->path = path;
    m_Slots.push_back(std::move(slot));
    return id;
}

// Leaves the generation alone, so old handles stay dead. A handle opened at generation 0 sees 1
// after an unplug and still 1 after replugging; only a new Open gets a working one.
void SimulatedBackend::Plug(int id) {
    std::lock_guard lock(m_Mutex);
    m_Slots.at(id)->plugged = true;
}

// The caller must hold m_Mutex. Unplugging twice counts once, and the notification makes blocked
// readers return at once instead of waiting out their timeout.
void SimulatedBackend::UnplugLocked(Slot& slot) {
    if (!slot.plugged) return;
    slot.plugged = false;
    ++slot.generation;
    for (Handle* handle : slot.handles) handle->replies.clear();
    m_Changed.notify_all();
}

void SimulatedBackend::Unplug(int id) {
    std::lock_guard lock(m_Mutex);
    UnplugLocked(*m_Slots.at(id));
}

bool SimulatedBackend::IsPlugged(int id) const {
    std::lock_guard lock(m_Mutex);
    return m_Slots.at(id)->plugged;
}

void SimulatedBackend::SetFaults(int id, const Faults& faults) {
    std::lock_guard lock(m_Mutex);
    m_Slots.at(id)->faults = faults;
}

void SimulatedBackend::SetPacing(int id, const Pacing& pacing) {
    std::lock_guard lock(m_Mutex);
    m_Slots.at(id)->pacing = pacing;
}

void SimulatedBackend::SetRecording(int id, bool record) {
    std::lock_guard lock(m_Mutex);
    m_Slots.at(id)->recording = record;
}

// f must not call back into the backend: the mutex is not recursive, so that would deadlock.
void SimulatedBackend::WithAccessory(int id, const std::function<void(SimulatedAccessory&)>& f) {
    std::lock_guard lock(m_Mutex);
    f(m_Slots.at(id)->accessory);
}

std::vector<Report> SimulatedBackend::Received(int id) const {
    std::lock_guard lock(m_Mutex);
    return m_Slots.at(id)->received;
}

int SimulatedBackend::Writes(int id) const {
    std::lock_guard lock(m_Mutex);
    return m_Slots.at(id)->writes;
}

int SimulatedBackend::Reads(int id) const {
    std::lock_guard lock(m_Mutex);
    return m_Slots.at(id)->reads;
}

int SimulatedBackend::Opens(int id) const {
    std::lock_guard lock(m_Mutex);
    return m_Slots.at(id)->opens;
}

// Handles left over from before an unplug count too, until their owner destroys them.
int SimulatedBackend::OpenHandles(int id) const {
    std::lock_guard lock(m_Mutex);
    return static_cast<int>(m_Slots.at(id)->handles.size());
}

std::vector<std::string> SimulatedBackend::ListInterfaces(std::uint16_t vendorId,
                                                          std::uint16_t productId) {
    std::lock_guard lock(m_Mutex);
    std::vector<std::string> paths;
    for (const auto& slot : m_Slots) {
        if (slot->plugged && slot->vendorId == vendorId && slot->productId == productId)
            paths.push_back(slot->path);
    }
    return paths;
}

// An unknown path and an unplugged accessory both give OpenError::Failed; an injected refusal
// gives its own reason and does not count as an open.
std::unique_ptr<HidDevice> SimulatedBackend::Open(const std::string& path, OpenError& error) {
    std::lock_guard lock(m_Mutex);
    error = OpenError::Failed;
    for (std::size_t id = 0; id < m_Slots.size(); ++id) {
        Slot& slot = *m_Slots[id];
        if (slot.path != path || !slot.plugged) continue;
        if (slot.faults.refuseOpen != OpenError::None) {
            error = slot.faults.refuseOpen;
            return nullptr;
        }
        auto handle = std::make_unique<Handle>(*this, static_cast<int>(id), slot.generation);
        slot.handles.push_back(handle.get());
        ++slot.opens;
        error = OpenError::None;
        return handle;
    }
    return nullptr;
}

bool SimulatedBackend::Write(int id, unsigned generation, std::span<const std::uint8_t> transfer) {
    // The accessory takes its time before it answers, as a real one does.
    const bool isErase = !transfer.empty() && IsCommand(transfer.subspan(1), CMD_ERASE_BLOCK);
    std::chrono::microseconds pause{0};
    {
        std::lock_guard lock(m_Mutex);
        const Pacing& pacing = m_Slots.at(id)->pacing;
        pause = pacing.perReport + (isErase ? pacing.perErase : std::chrono::microseconds{0});
    }
    // Sleeps without the lock so that other accessories and readers carry on meanwhile. With 3 ms
    // per report and 40 ms per erase, an erase waits 43 ms. The slot may change during the sleep,
    // so plugging and generation are checked only afterwards.
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
    {
        std::lock_guard lock(m_Mutex);
        Slot& slot = *m_Slots.at(id);
        // Counted before any check, so failed attempts also move the fault numbers forward:
        // failWrite = 200 hits the 200th attempt, from whichever handle it comes.
        const int number = ++slot.writes;
        if (number == slot.faults.unplugAtWrite) UnplugLocked(slot);
        // The length is tested before transfer[0] is read, so an empty transfer fails without
        // being indexed. A write refused here is neither recorded nor passed to the model.
        if (!slot.plugged || slot.generation != generation || number == slot.faults.failWrite ||
            transfer.size() != REPORT_LENGTH || transfer[0] != 0x00)
            return false;
        if (slot.recording) {
            Report copy;
            std::copy(transfer.begin(), transfer.end(), copy.begin());
            slot.received.push_back(copy);
        }
        auto reply = slot.accessory.Receive(transfer.subspan(1));
        if (reply) {
            // Only reports the model answers are numbered, and a suppressed reply uses up its
            // number: silentAtReply = 2 drops the second and delivers the third.
            const int replyNumber = ++slot.replies;
            if (!slot.faults.silent && replyNumber != slot.faults.silentAtReply) {
                // Each open handle gets its own copy, so one reader does not take a reply away
                // from another.
                for (Handle* handle : slot.handles) handle->replies.push_back(*reply);
            }
        }
    }
    m_Changed.notify_all();
    return true;
}

// Returns -1 when the handle is dead, 0 on timeout and otherwise the number of bytes copied. The
// slot reference stays valid while the wait releases the lock, because slots are held by pointer
// and adding more does not move them.
int SimulatedBackend::Read(Handle& handle, std::span<std::uint8_t> report, int timeoutMs) {
    std::unique_lock lock(m_Mutex);
    Slot& slot = *m_Slots.at(handle.id);
    const int number = ++slot.reads;
    if (number == slot.faults.unplugAtRead) UnplugLocked(slot);
    const auto dead = [&] { return !slot.plugged || slot.generation != handle.generation; };
    // The predicate is checked before waiting, so a queued reply returns immediately, and again at
    // each wake-up, since the condition variable is shared by all accessories.
    m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return dead() || !handle.replies.empty(); });
    if (dead()) return -1;
    if (handle.replies.empty()) return 0;
    const WireReport reply = handle.replies.front();
    handle.replies.pop_front();
    // A buffer shorter than the reply gets its first bytes; the rest is lost, as the reply has
    // already left the queue.
    const std::size_t count = std::min(report.size(), reply.size());
    std::copy_n(reply.begin(), count, report.begin());
    return static_cast<int>(count);
}

void SimulatedBackend::Close(Handle& handle) {
    std::lock_guard lock(m_Mutex);
    auto& handles = m_Slots.at(handle.id)->handles;
    handles.erase(std::remove(handles.begin(), handles.end(), &handle), handles.end());
}

}  // namespace tarnwick::sim
