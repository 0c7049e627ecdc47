/*
 * Queues tasks under a lock and runs them in posting order on whichever thread calls Pump().
 */
#include "cli/TerminalView.h"

namespace tarnwick::cli {

void TerminalView::Post(std::function<void()> task) {
    std::lock_guard lock(m_Mutex);
    m_Tasks.push_back(std::move(task));
}

void TerminalView::Pump() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_Mutex);
            if (m_Tasks.empty()) return;
            task = std::move(m_Tasks.front());
            m_Tasks.pop_front();
        }
        // Runs outside the lock, so a task can Post() another; this loop runs that one too.
        task();
    }
}

}  // namespace tarnwick::cli
