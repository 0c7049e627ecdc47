// What the monitor and the update may do to the main dialog. The dialog implements it; tests
// plug in a recorder. The monitor calls it from its own thread: an implementation must then hand
// the change over without waiting for the dialog's thread.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

class IDisplayOperations {
  public:
    virtual ~IDisplayOperations() = default;

    virtual void SetDeviceText(const std::string& text) = 0;
    // Shows a version in its text form (V1.00) in the Device Version field.
    virtual void SetDeviceVersionText(std::uint32_t version) = 0;
    // Empties the Device Version field.
    virtual void ClearDeviceVersionText() = 0;
    virtual void EnableUpdate(bool enable) = 0;
    virtual void SetProgressZero() = 0;
    virtual void StepProgress() = 0;
    // A modal message owned by the dialog with an OK button only and no icon.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // Whether a Shift key was down as of the input that the dialog's thread last took.
    virtual bool IsShiftDown() = 0;
};

}  // namespace tarnwick
