// The view of one accessory's controller in the command line: it passes the states on, and queues
// posted tasks for the thread that owns the controller, which runs them with Pump(). The final
// message is the outcome's, which the controller's state keeps.
#pragma once

#include <functional>

#include "control/TaskQueue.h"
#include "control/UpdaterView.h"

namespace tarnwick::cli {

class TerminalView final : public UpdaterView {
  public:
    explicit TerminalView(std::function<void(const UpdaterState&)> onState)
        : m_OnState(std::move(onState)) {}

    void ShowState(const UpdaterState& state) override { m_OnState(state); }
    // The message is the outcome's, which the controller's state keeps.
    void ShowMessage(const std::string&, const std::string&) override {}
    // No cursor to change and no input to handle: the terminal is not read.
    void BeginWaiting() override {}
    void EndWaiting() override {}
    void HandlePendingInput() override {}
    void Post(std::function<void()> task) override { m_Tasks.Push(std::move(task)); }

    // Runs the tasks posted so far, in order. On the owning thread.
    void Pump() { m_Tasks.RunAll(); }

  private:
    std::function<void(const UpdaterState&)> m_OnState;
    TaskQueue m_Tasks;
};

}  // namespace tarnwick::cli
