// Handles many accessories at once: one thread and one engine (one connection) per accessory, all
// started here. Enumerations and opens through the shared backend are serialised; each handling
// ends in its own time, and the waits end on Ctrl+C (the Interruption) as well. update --all and
// watch run on it; a window that shows a station would too.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/Interruption.h"
#include "update/AccessoryEngine.h"

namespace tarnwick {

class AccessoryScheduler {
  public:
    using Clock = std::chrono::steady_clock;
    // The handling of one accessory, on its thread, with its engine.
    using Work = std::function<void(AccessoryEngine&)>;

    struct Settings {
        EngineTiming timing{};
        // How often a held accessory is probed, as the dialog's monitor does.
        std::chrono::milliseconds probeInterval{200};
    };

    // listener is told every engine's events, from the accessories' threads.
    AccessoryScheduler(HidBackend& backend, EngineListener& listener, Interruption& interruption,
                       Settings settings);
    // Lets the held accessories go and waits for every thread.
    ~AccessoryScheduler();
    AccessoryScheduler(const AccessoryScheduler&) = delete;
    AccessoryScheduler& operator=(const AccessoryScheduler&) = delete;

    // The paths with the accessory's IDs, listed under the lock of enumerations and opens.
    std::vector<std::string> List();

    // Starts handling the accessory at path on a thread of its own: work with an engine at path
    // (numbered in the order of the starts, from 0); then, when hold, the connection that work
    // left is kept and probed until the accessory is gone or LetGo(). Returns its number.
    std::size_t Start(const std::string& path, Work work, bool hold);

    // Once per plug-in. Whether a handling at path still stands, so that the path is not taken up
    // again. A handling stands until its accessory is known to be gone: its held connection failed,
    // or, when none was held, a listing (listed) no longer has the path. Forget drops those.
    void Forget(const std::vector<std::string>& listed);
    bool Taken(const std::string& path) const;

    std::size_t Started() const { return m_Started; }
    // How many works have ended.
    std::size_t Handled() const { return m_Handled; }

    // Waits until done() or the deadline (Clock::time_point::max(): none), waking on Ctrl+C and
    // on each work's end as well; done() may call Handled() and the interruption's Raised().
    bool WaitUntil(Clock::time_point deadline, const std::function<bool()>& done) {
        return m_Interruption.WaitUntil(deadline, done);
    }
    // Lets the held accessories go, and waits for every thread.
    void Finish();

  private:
    struct Handling {
        std::string path;
        std::thread thread;
        bool heldUntilGone = false;      // its connection failed: the accessory is gone
        std::atomic<bool> ended{false};  // its thread has nothing more to do; after heldUntilGone
    };
    void Run(Handling& handling, std::size_t index, const Work& work, bool hold);

    HidBackend& m_Backend;
    EngineListener& m_Listener;
    Interruption& m_Interruption;
    const Settings m_Settings;
    std::mutex m_HidLock;             // enumerations and opens, through any engine or List()
    std::list<Handling> m_Handlings;  // the owner's thread only
    std::size_t m_Started = 0;        // the owner's thread only
    std::atomic<std::size_t> m_Handled{0};
    std::atomic<bool> m_LetGo{false};
};

}  // namespace tarnwick
