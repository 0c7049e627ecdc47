// Passes the engines' events of update, verify and list on: progress to the reporter, the end to
// onEnded. From the accessories' threads.
#pragma once

#include <functional>
#include <utility>

#include "cli/Reporter.h"
#include "update/AccessoryEngine.h"

namespace tarnwick::cli {

class EventRelay final : public EngineListener {
  public:
    EventRelay(Reporter& reporter, std::function<void(const EngineEvent&)> onEnded)
        : m_Reporter(reporter), m_OnEnded(std::move(onEnded)) {}

    void OnEngineEvent(const EngineEvent& event) override {
        if (event.kind == EngineEvent::Kind::Progress) m_Reporter.Progress(event);
        if (event.kind == EngineEvent::Kind::Ended && m_OnEnded) m_OnEnded(event);
    }

  private:
    Reporter& m_Reporter;
    std::function<void(const EngineEvent&)> m_OnEnded;
};

}  // namespace tarnwick::cli
