// A folder of the test's own under the system's temporary folder, removed with all it holds.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace tarnwick::test {

// The constructor creates the folder and the destructor deletes it; an empty path means that none
// was made.
struct TempFolder {
    TempFolder() {
        std::random_device random;
        for (int tries = 0; tries < 100 && path.empty(); ++tries) {
            const auto name = "tarnwick-" + std::to_string(random());
            const auto candidate = std::filesystem::temp_directory_path() / name;
            std::error_code error;
            // False also when the name already exists, so a folder made by someone else is never
            // adopted, and the loop draws another number.
            if (std::filesystem::create_directory(candidate, error)) path = candidate;
        }
        if (path.empty()) ADD_FAILURE() << "no temporary folder";
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    // A copy's destructor would delete the folder while the original still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path path;
};

}  // namespace tarnwick::test
