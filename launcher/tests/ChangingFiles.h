#pragma once
// Test helpers for files that change under the file cache.

#include <chrono>
#include <filesystem>
#include <string>

#include "launcher/DocumentFiles.h"

namespace tarvex {

// Files and folder tables kept from the first request on: the fixture's files do not change.
inline DocumentFiles::Limits keptAtOnce() {
    DocumentFiles::Limits limits;
    limits.unsettledAge = std::chrono::nanoseconds(0);
    return limits;
}

// Each change gets a modification time of its own (the file system's clock may not move
// between two quick writes), set after the change as a copying tool would.
class FileTimes {
public:
    void stamp(const std::string& path) {
        next_ += std::chrono::minutes(1);
        std::filesystem::last_write_time(path, next_);
    }

private:
    std::filesystem::file_time_type next_ = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
};

}  // namespace tarvex
