// A HID backend that passes every call through to another and notes which thread made it, so a
// test can tell whether another thread touched the device inside one thread's span of work.
#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device/HidBackend.h"

namespace tarnwick::test {

class TracingBackend : public HidBackend {
  public:
    explicit TracingBackend(HidBackend& inner) : m_Inner(inner) {}

    // Marks the start and end of a span of work on the calling thread.
    void BeginSpan() { Note(Kind::Begin); }
    void EndSpan() { Note(Kind::End); }

    // Calls by other threads between a span's first and last device call.
    int ForeignCallsInSpans() const {
        std::lock_guard lock(m_Mutex);
        int foreign = 0;
        for (std::size_t begin = 0; begin < m_Log.size(); ++begin) {
            if (m_Log[begin].kind != Kind::Begin) continue;
            const std::thread::id owner = m_Log[begin].thread;
            std::size_t first = 0, last = 0;
            for (std::size_t i = begin + 1; i < m_Log.size() && m_Log[i].kind != Kind::End; ++i) {
                if (m_Log[i].thread != owner || m_Log[i].kind != Kind::Call) continue;
                if (first == 0) first = i;
                last = i;
            }
            for (std::size_t i = first; first != 0 && i <= last; ++i)
                if (m_Log[i].thread != owner) ++foreign;
        }
        return foreign;
    }

    // Device calls made inside spans by their own thread.
    int SpanCalls() const {
        std::lock_guard lock(m_Mutex);
        int calls = 0;
        bool inSpan = false;
        std::thread::id owner;
        for (const Entry& entry : m_Log) {
            if (entry.kind == Kind::Begin) inSpan = true, owner = entry.thread;
            if (entry.kind == Kind::End) inSpan = false;
            if (inSpan && entry.kind == Kind::Call && entry.thread == owner) ++calls;
        }
        return calls;
    }

    std::vector<std::string> ListInterfaces(std::uint16_t vendorId,
                                            std::uint16_t productId) override {
        Note(Kind::Call);
        return m_Inner.ListInterfaces(vendorId, productId);
    }

    std::unique_ptr<HidDevice> Open(const std::string& path, OpenError& error) override {
        Note(Kind::Call);
        auto device = m_Inner.Open(path, error);
        if (!device) return nullptr;
        return std::make_unique<Device>(*this, std::move(device));
    }

  private:
    enum class Kind { Begin, End, Call };
    struct Entry {
        Kind kind;
        std::thread::id thread;
    };

    class Device : public HidDevice {
      public:
        Device(TracingBackend& backend, std::unique_ptr<HidDevice> inner)
            : m_Backend(backend), m_Inner(std::move(inner)) {}
        ~Device() override { m_Backend.Note(Kind::Call); }
        Device(const Device&) = delete;
        Device& operator=(const Device&) = delete;
        bool Write(std::span<const std::uint8_t> transfer) override {
            m_Backend.Note(Kind::Call);
            return m_Inner->Write(transfer);
        }
        int Read(std::span<std::uint8_t> report, int timeoutMs) override {
            m_Backend.Note(Kind::Call);
            return m_Inner->Read(report, timeoutMs);
        }

      private:
        TracingBackend& m_Backend;
        std::unique_ptr<HidDevice> m_Inner;
    };

    void Note(Kind kind) {
        std::lock_guard lock(m_Mutex);
        m_Log.push_back({kind, std::this_thread::get_id()});
    }

    HidBackend& m_Inner;
    mutable std::mutex m_Mutex;
    std::vector<Entry> m_Log;
};

}  // namespace tarnwick::test
