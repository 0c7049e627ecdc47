/*
 * Narrows a shared backend to one path, passing its listings and opens on under the shared lock.
 */
#include "cli/PathBackend.h"

#include <algorithm>

namespace tarnwick::cli {

std::vector<std::string> PathBackend::ListInterfaces(std::uint16_t vendorId,
                                                     std::uint16_t productId) {
    std::vector<std::string> paths;
    {
        std::lock_guard lock(m_HidLock);
        paths = m_Inner.ListInterfaces(vendorId, productId);
    }
    if (std::find(paths.begin(), paths.end(), m_Path) == paths.end()) return {};
    return {m_Path};
}

std::unique_ptr<HidDevice> PathBackend::Open(const std::string& path, OpenError& error) {
    // Refused without touching the inner backend, so error has to be set here.
    if (path != m_Path) {
        error = OpenError::Failed;
        return nullptr;
    }
    std::lock_guard lock(m_HidLock);
    return m_Inner.Open(path, error);
}

}  // namespace tarnwick::cli
