/*
 * Gives each accessory a thread that runs its work on an engine of its own, then holds the
 * connection if asked. The owner's thread starts handlings, drops the finished ones with Forget()
 * and joins the rest in Finish(). The threads report back through atomics, each change followed by
 * a Wake() of the shared interruption.
 */
#include "control/AccessoryScheduler.h"

#include <algorithm>

#include "device/Protocol.h"

namespace tarnwick {

AccessoryScheduler::AccessoryScheduler(HidBackend& backend, EngineListener& listener,
                                       Interruption& interruption, Settings settings)
    : m_Backend(backend),
      m_Listener(listener),
      m_Interruption(interruption),
      m_Settings(settings) {}

// The threads use this object's members, so they must be joined before those are destroyed.
AccessoryScheduler::~AccessoryScheduler() {
    Finish();
}

std::vector<std::string> AccessoryScheduler::List() {
    std::lock_guard lock(m_HidLock);
    return m_Backend.ListInterfaces(DEVICE_VID, DEVICE_PID);
}

std::size_t AccessoryScheduler::Start(const std::string& path, Work work, bool hold) {
    const std::size_t index = m_Started++;
    // The thread keeps a reference to its entry, which stays valid because a list does not move
    // its elements when others are added or erased.
    Handling& handling = m_Handlings.emplace_back();
    handling.path = path;
    handling.thread = std::thread([this, &handling, index, work = std::move(work), hold] {
        Run(handling, index, work, hold);
    });
    return index;
}

void AccessoryScheduler::Run(Handling& handling, std::size_t index, const Work& work, bool hold) {
    bool gone = false;
    {
        // The engine lives in this inner block, so it is destroyed before ended is set and the
        // path can be taken up again.
        AccessoryEngine engine(m_Backend, m_Listener, handling.path, index, m_Settings.timing,
                               &m_HidLock);
        work(engine);
        // Counted before the hold, so a waiting owner sees the work's end while the accessory is
        // still plugged in.
        ++m_Handled;
        m_Interruption.Wake();
        // Held and probed as the dialog's monitor does, until it is unplugged or let go.
        while (hold && engine.Holds()) {
            const bool letGo = m_Interruption.WaitUntil(Clock::now() + m_Settings.probeInterval,
                                                        [this] { return m_LetGo.load(); });
            if (letGo) break;
            if (!engine.Probe()) {
                gone = true;
                break;
            }
        }
    }
    handling.heldUntilGone = gone;
    // Set after heldUntilGone: Forget() reads that plain field only once it has seen this atomic.
    handling.ended = true;
    m_Interruption.Wake();
}

void AccessoryScheduler::Forget(const std::vector<std::string>& listed) {
    const auto isListed = [&listed](const std::string& path) {
        return std::find(listed.begin(), listed.end(), path) != listed.end();
    };
    for (auto it = m_Handlings.begin(); it != m_Handlings.end();) {
        // An accessory whose work failed without leaving a connection stays taken while it is
        // still listed, so it is not started again until it is unplugged.
        if (it->ended && (it->heldUntilGone || !isListed(it->path))) {
            it->thread.join();
            it = m_Handlings.erase(it);
        } else {
            ++it;
        }
    }
}

bool AccessoryScheduler::Taken(const std::string& path) const {
    return std::any_of(m_Handlings.begin(), m_Handlings.end(),
                       [&path](const Handling& h) { return h.path == path; });
}

void AccessoryScheduler::Finish() {
    // Set before the wake, so that a woken holder finds it true. Work still running is not cut
    // short by it; the join waits for its end.
    m_LetGo = true;
    m_Interruption.Wake();
    for (Handling& handling : m_Handlings)
        if (handling.thread.joinable()) handling.thread.join();
}

}  // namespace tarnwick
