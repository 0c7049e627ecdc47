// Ctrl+C (or SIGTERM) as the waits of the command line and its scheduler see it: a wait ends as
// soon as it is raised, with no polling. main() raises it from the thread that takes the signals;
// tests raise it themselves. The same lock and wake-up also serve the other waits (for an
// accessory's thread to end, for the next search), so that one wait ends on whichever comes first.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tarnwick {

class Interruption {
  public:
    using Clock = std::chrono::steady_clock;

    void Raise() {
        {
            std::lock_guard lock(m_Mutex);
            m_Raised = true;
        }
        m_Changed.notify_all();
    }

    bool Raised() const { return m_Raised; }

    // Wakes the waits, so that they look at their condition again: whoever changes what a wait
    // waits for calls it after the change.
    void Wake() {
        { std::lock_guard lock(m_Mutex); }
        m_Changed.notify_all();
    }

    // Waits until done() holds or the deadline has passed (Clock::time_point::max(): no limit).
    // done() is looked at under the lock, first and after each Raise() or Wake(); it may call
    // Raised(). Returns its last value.
    bool WaitUntil(Clock::time_point deadline, const std::function<bool()>& done) {
        std::unique_lock lock(m_Mutex);
        if (deadline == Clock::time_point::max()) {
            m_Changed.wait(lock, done);
            return true;
        }
        return m_Changed.wait_until(lock, deadline, done);
    }

    // Sleeps for duration, or less when raised meanwhile; true when raised.
    bool Sleep(Clock::duration duration) {
        return WaitUntil(Clock::now() + duration, [this] { return Raised(); });
    }

  private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::atomic<bool> m_Raised{false};
};

}  // namespace tarnwick
