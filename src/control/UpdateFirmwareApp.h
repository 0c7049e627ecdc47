// The application object: shows the main dialog modally, and the program ends when it closes.
// Each frontend (src/qt, src/win32) implements InitInstance with its own dialog.
#pragma once

#include <functional>
#include <memory>

#include "device/HidBackend.h"

namespace tarnwick {

class CUpdateFirmwareApp {
  public:
    using BackendFactory = std::function<std::unique_ptr<HidBackend>()>;

    // makeBackend gives the HID backend that the dialog searches through.
    explicit CUpdateFirmwareApp(BackendFactory makeBackend);

    // Runs the main dialog until it closes. Returns false: the program then ends.
    bool InitInstance();

  private:
    BackendFactory m_MakeBackend;
};

}  // namespace tarnwick
