// A view that records what the controller shows. The test's thread is its UI thread: what the
// monitor posts runs when the test looks at the view or waits on it.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "control/TaskQueue.h"
#include "control/UpdaterView.h"

namespace tarnwick::test {

class RecordingView : public UpdaterView {
  public:
    struct Message {
        std::string text;
        std::string caption;
    };

    // Notes each change of a field as an event: "device:<text>", "version:<text>", "enable",
    // "disable", "step", "progress:<n>".
    void ShowState(const UpdaterState& state) override {
        if (state.deviceText != m_State.deviceText)
            m_Events.push_back("device:" + state.deviceText);
        if (state.deviceVersionText != m_State.deviceVersionText)
            m_Events.push_back("version:" + state.deviceVersionText);
        if (state.updateEnabled != m_State.updateEnabled)
            m_Events.push_back(state.updateEnabled ? "enable" : "disable");
        if (state.progress == m_State.progress + 1)
            m_Events.push_back("step");
        else if (state.progress != m_State.progress)
            m_Events.push_back("progress:" + std::to_string(state.progress));
        m_State = state;
    }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        m_Messages.push_back({text, caption});
        m_Events.push_back("message:" + text);
    }
    void BeginWaiting() override {
        ++m_Waiting;
        m_Events.push_back("wait-on");
    }
    void EndWaiting() override {
        --m_Waiting;
        m_Events.push_back("wait-off");
    }
    void HandlePendingInput() override { RunPosted(); }
    void Post(std::function<void()> task) override { m_Posted.Push(std::move(task)); }

    // Runs what was posted so far, as the UI thread's event loop would.
    void RunPosted() { m_Posted.RunAll(); }

    // The fields as last shown, after what was posted has run.
    const UpdaterState& State() {
        RunPosted();
        return m_State;
    }
    std::string DeviceText() { return State().deviceText; }
    std::string VersionText() { return State().deviceVersionText; }
    bool UpdateEnabled() { return State().updateEnabled; }
    int Progress() { return State().progress; }
    bool WaitCursor() const { return m_Waiting > 0; }
    const std::vector<Message>& Messages() const { return m_Messages; }
    std::vector<std::string> Events() {
        RunPosted();
        return m_Events;
    }

    // Runs what is posted until the condition holds, or the time runs out; returns whether it
    // holds.
    bool WaitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            RunPosted();
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

  private:
    UpdaterState m_State;
    std::vector<Message> m_Messages;
    std::vector<std::string> m_Events;
    int m_Waiting = 0;
    TaskQueue m_Posted;
};

}  // namespace tarnwick::test
