// A display that records what the monitor and the update do to it, from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/DisplayOperations.h"
#include "update/FirmwareRelease.h"

namespace tarnwick::test {

// Each change and its event go through Record under one lock, so the log's order is the order in
// which the fields changed, whichever thread made the call. The getters hand out copies taken
// under the same lock, and a test thread can poll them through WaitFor while others write.
class RecordingDisplay : public IDisplayOperations {
  public:
    struct Message {
        std::string text;
        std::string caption;
    };

    void SetDeviceText(const std::string& text) override {
        Record([&] { m_DeviceText = text; }, "device:" + text);
    }
    void SetDeviceVersionText(std::uint32_t version) override {
        Record([&] { m_VersionText = FormatVersion(version); },
               "version:" + FormatVersion(version));
    }
    void ClearDeviceVersionText() override {
        // Clearing leaves an event with nothing after the colon, so a test can tell it from a
        // version being shown.
        Record([&] { m_VersionText.clear(); }, "version:");
    }
    void EnableUpdate(bool enable) override {
        Record([&] { m_UpdateEnabled = enable; }, enable ? "enable" : "disable");
    }
    void SetProgressZero() override {
        Record([&] { m_Progress = 0; }, "progress:0");
    }
    void StepProgress() override {
        Record([&] { ++m_Progress; }, "step");
    }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        Record([&] { m_Messages.push_back({text, caption}); }, "message:" + text);
    }
    void BeginWaitCursor() override {
        // This is a flag and not a count: after two begins, a single end turns it off.
        Record([&] { m_WaitCursor = true; }, "wait-on");
    }
    void EndWaitCursor() override {
        Record([&] { m_WaitCursor = false; }, "wait-off");
    }
    bool IsShiftDown() override { return shiftDown; }

    // The test sets this while another thread may ask for it. It is read without m_Mutex and
    // leaves no event, hence the atomic.
    std::atomic<bool> shiftDown{false};

    std::string DeviceText() const { return Get(m_DeviceText); }
    std::string VersionText() const { return Get(m_VersionText); }
    bool UpdateEnabled() const { return Get(m_UpdateEnabled); }
    int Progress() const { return Get(m_Progress); }
    bool WaitCursor() const { return Get(m_WaitCursor); }
    std::vector<Message> Messages() const { return Get(m_Messages); }
    std::vector<std::string> Events() const { return Get(m_Events); }

    // Waits until the condition on this display holds, or the time runs out; returns whether it
    // holds.
    bool WaitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        // The condition runs without the lock held, so it may call the getters. It is checked
        // before the clock, so it gets at least one try even with a limit of zero.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

  private:
    // The change runs with m_Mutex held, and the mutex is not recursive: a change that called a
    // getter would deadlock.
    template <typename F>
    void Record(F change, std::string event) {
        std::lock_guard lock(m_Mutex);
        change();
        m_Events.push_back(std::move(event));
    }
    // The field comes in by reference and is copied under the lock. Returning a reference instead
    // would let the caller read it while another thread writes.
    template <typename T>
    T Get(const T& field) const {
        std::lock_guard lock(m_Mutex);
        return field;
    }

    mutable std::mutex m_Mutex;
    std::string m_DeviceText;
    std::string m_VersionText;
    bool m_UpdateEnabled = false;
    int m_Progress = 0;
    bool m_WaitCursor = false;
    std::vector<Message> m_Messages;
    std::vector<std::string> m_Events;
};

}  // namespace tarnwick::test
