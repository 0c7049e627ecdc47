// What a frontend provides to the controller: a window (or terminal) that shows the state.
#pragma once

#include <functional>
#include <string>

#include "control/UpdaterState.h"

namespace tarnwick {

class UpdaterView {
  public:
    virtual ~UpdaterView() = default;

    // Shows the state. On the UI thread.
    virtual void ShowState(const UpdaterState& state) = 0;
    // A modal message with an OK button only and no icon; returns when it is dismissed. On the UI
    // thread.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    // The wait cursor, shown while an update writes the accessory. On the UI thread.
    virtual void BeginWaiting() = 0;
    virtual void EndWaiting() = 0;
    // Handles the input that arrived while the UI thread was held by an update, so that the
    // clicks queued meanwhile reach the controller while it still drops them. On the UI thread.
    virtual void HandlePendingInput() = 0;
    // Runs task on the UI thread later, in the order posted. Called from any thread; never waits
    // for the UI thread. Tasks still queued when the view goes away are dropped.
    virtual void Post(std::function<void()> task) = 0;
};

}  // namespace tarnwick
