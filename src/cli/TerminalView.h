// The view of one accessory's controller in the command line: it passes the states on, keeps the
// final message, and queues posted tasks for the thread that owns the controller, which runs them
// with Pump().
#pragma once

#include <functional>
#include <optional>

#include "control/TaskQueue.h"
#include "control/Texts.h"
#include "control/UpdaterView.h"

namespace tarnwick::cli {

class TerminalView final : public UpdaterView {
  public:
    explicit TerminalView(std::function<void(const UpdaterState&)> onState)
        : m_OnState(std::move(onState)) {}

    void ShowState(const UpdaterState& state) override { m_OnState(state); }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        m_Message = Message{text, caption};
    }
    // No cursor to change and no input to handle: the terminal is not read.
    void BeginWaiting() override {}
    void EndWaiting() override {}
    void HandlePendingInput() override {}
    void Post(std::function<void()> task) override { m_Tasks.Push(std::move(task)); }

    // Runs the tasks posted so far, in order. On the owning thread.
    void Pump() { m_Tasks.RunAll(); }
    // The message that ended the last update, if one was shown.
    const std::optional<Message>& LastMessage() const { return m_Message; }

  private:
    std::function<void(const UpdaterState&)> m_OnState;
    std::optional<Message> m_Message;
    TaskQueue m_Tasks;
};

}  // namespace tarnwick::cli
