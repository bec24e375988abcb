#pragma once
// The few calls of the run-time units that differ between systems: opening a
// file for reading, asking what a path names, the local time and the code
// page. One source per system (SystemFilesPosix.cpp, SystemFilesWindows.cpp).

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "text/CodePage.h"

namespace tarvex::detail {

// A C run-time descriptor of the file opened for reading only (binary), or -1
// with error set to the system's number for the failure (the number
// SystemErrorMessage explains). Other openers may read the file at the same
// time; where the system has share modes, writers are kept out. A folder fails.
[[nodiscard]] int OpenFileForReading(const std::string& path, int& error);

// A name of the program's (bytes) as the file system's path, and back: on
// Windows the bytes are decoded as WideFileName does and names come back as UTF-8.
[[nodiscard]] std::filesystem::path FileSystemPath(const std::string& name);
[[nodiscard]] std::string NameOfPath(const std::filesystem::path& path);

enum class PathKind { missing, file, folder };
[[nodiscard]] PathKind KindOfPath(const std::string& path);

// The broken-down local time of a moment; false when the system cannot tell.
[[nodiscard]] bool LocalTimeOf(std::time_t moment, std::tm& local);
// Local time minus UTC at this moment, in seconds; nullopt when the system
// cannot tell (error then holds its number).
[[nodiscard]] std::optional<long> CurrentUtcOffsetSeconds(int& error);

// The lead bytes of the code page the process runs with.
[[nodiscard]] LeadByteTable SystemLeadBytes();

}  // namespace tarvex::detail
