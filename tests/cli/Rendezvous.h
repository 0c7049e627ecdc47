// A backend over simulated accessories that proves updates run at the same time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>

#include "device/Protocol.h"
#include "sim/SimulatedBackend.h"

namespace tarnwick::test {

// Holds the first erase of each accessory until every one of them has sent its own: the updates
// get past it only if they run at the same time.
class Rendezvous final : public HidBackend {
  public:
    Rendezvous(sim::SimulatedBackend& inner, int count) : m_Inner(inner), m_Count(count) {}

    std::vector<std::string> ListInterfaces(std::uint16_t vendorId,
                                            std::uint16_t productId) override {
        return m_Inner.ListInterfaces(vendorId, productId);
    }
    std::unique_ptr<HidDevice> Open(const std::string& path, OpenError& error) override {
        auto device = m_Inner.Open(path, error);
        if (!device) return nullptr;
        return std::make_unique<Device>(*this, std::move(device));
    }

    bool met = false;

  private:
    class Device final : public HidDevice {
      public:
        Device(Rendezvous& owner, std::unique_ptr<HidDevice> inner)
            : m_Owner(owner), m_Inner(std::move(inner)) {}
        bool Write(std::span<const std::uint8_t> transfer) override {
            if (!m_Arrived && IsCommand(transfer.subspan(1), CMD_ERASE_BLOCK)) {
                m_Arrived = true;
                m_Owner.Arrive();
            }
            return m_Inner->Write(transfer);
        }
        int Read(std::span<std::uint8_t> report, int timeoutMs) override {
            return m_Inner->Read(report, timeoutMs);
        }

      private:
        Rendezvous& m_Owner;
        std::unique_ptr<HidDevice> m_Inner;
        bool m_Arrived = false;
    };

    void Arrive() {
        std::unique_lock lock(m_Mutex);
        ++m_Arrived;
        m_AllThere.notify_all();
        // Long enough for any machine; a tool that updates one after the other never gets here.
        if (m_AllThere.wait_for(lock, std::chrono::seconds(10),
                                [this] { return m_Arrived == m_Count; }))
            met = true;
    }

    sim::SimulatedBackend& m_Inner;
    const int m_Count;
    std::mutex m_Mutex;
    std::condition_variable m_AllThere;
    int m_Arrived = 0;
};

}  // namespace tarnwick::test
