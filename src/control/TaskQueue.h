// Tasks that other threads hand to a UI thread: queued under a lock without waiting for that
// thread, and run by it in the order they came.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace tarnwick {

class TaskQueue {
  public:
    // Queues task. Returns true when the UI thread must be woken for it: the queue was empty (a
    // wake for the earlier tasks is still on its way otherwise). A closed queue drops the task.
    bool Push(std::function<void()> task) {
        std::lock_guard lock(m_Mutex);
        if (m_Closed) return false;
        m_Tasks.push_back(std::move(task));
        return m_Tasks.size() == 1;
    }

    // Runs the queued tasks in order, those queued meanwhile included. One at a time, so that a
    // task that runs an event loop of its own keeps the order. On the UI thread.
    void RunAll() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(m_Mutex);
                if (m_Tasks.empty()) return;
                task = std::move(m_Tasks.front());
                m_Tasks.pop_front();
            }
            task();
        }
    }

    // Drops what is queued and every later task: the UI that would run them is going away.
    void Close() {
        std::lock_guard lock(m_Mutex);
        m_Closed = true;
        m_Tasks.clear();
    }

  private:
    std::mutex m_Mutex;
    std::deque<std::function<void()>> m_Tasks;  // guarded by m_Mutex
    bool m_Closed = false;                      // guarded by m_Mutex
};

}  // namespace tarnwick
