// A backend that shows its user one accessory only: the link of each accessory in --all sees its
// own path and nothing else, so that its searches never open another one.
#pragma once

#include <mutex>
#include <string>

#include "device/HidBackend.h"

namespace tarnwick::cli {

class PathBackend final : public HidBackend {
  public:
    // inner is shared with the other accessories' backends; enumerations and opens through it are
    // serialised by hidLock (hidapi's enumeration and error state are not safe to use from several
    // threads at once).
    PathBackend(HidBackend& inner, std::mutex& hidLock, std::string path)
        : m_Inner(inner), m_HidLock(hidLock), m_Path(std::move(path)) {}

    // The path, when the inner backend lists it.
    std::vector<std::string> ListInterfaces(std::uint16_t vendorId,
                                            std::uint16_t productId) override;
    std::unique_ptr<HidDevice> Open(const std::string& path, OpenError& error) override;

  private:
    HidBackend& m_Inner;
    std::mutex& m_HidLock;
    const std::string m_Path;
};

}  // namespace tarnwick::cli
