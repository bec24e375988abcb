#pragma once
// Test helpers for the book's files under the file cache: changing them, and what the
// file system tells apart.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "book/DocumentFiles.h"
#include "text/SystemFiles.h"

namespace tarvex {

// Files and folder tables kept from the first request on, and every request looking at
// its file again: a test's change is seen by the next request.
inline DocumentFiles::Limits keptAtOnce() {
    DocumentFiles::Limits limits;
    limits.unsettledAge = std::chrono::nanoseconds(0);
    limits.lookInterval = std::chrono::nanoseconds(0);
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

// Makes a folder's status show the change just made in it (before: its status until then).
// Its times may not move between two quick changes (the clock's tick), and not every
// system lets a program set a folder's times; adding and removing an entry a little
// later moves them everywhere.
inline void showFolderChange(const std::string& folder, const detail::FileStatus& before) {
    const std::string scratch = folder + "/scratch.tmp";
    for (int i = 0; i < 1000 && detail::StatusOfPath(folder) == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::ofstream(detail::FileSystemPath(scratch)).close();
        std::filesystem::remove(detail::FileSystemPath(scratch));
    }
}

// Whether the file system holding folder tells names apart by letter case (two names of
// the same letters are then two files); asked by making a file and looking for it by
// another spelling.
inline bool letterCaseCounts(const std::string& folder) {
    const std::string probe = folder + "/case-probe.tmp";
    std::ofstream(detail::FileSystemPath(probe)).close();
    const bool counts = detail::StatusOfPath(folder + "/CASE-PROBE.TMP").kind == detail::PathKind::missing;
    std::filesystem::remove(detail::FileSystemPath(probe));
    return counts;
}

}  // namespace tarvex
