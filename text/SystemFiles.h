#pragma once
// The few calls of the run-time units that differ between systems: opening a
// file for reading, asking what a path names, the local time and the code
// page. One source per system (SystemFilesPosix.cpp, SystemFilesWindows.cpp).

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <time.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "text/CodePage.h"

namespace tarvex::detail {

// A C run-time descriptor of the file opened for reading only (binary), or -1
// with error set to the system's number for the failure (the number
// SystemErrorMessage explains). Other openers may read the file at the same
// time; where the system has share modes, writers are kept out. A folder fails.
// size, when given, receives the file's size as the open found it (the check for a
// folder already asks the system, so the size costs nothing more).
[[nodiscard]] int OpenFileForReading(const std::string& path, int& error, std::int64_t* size = nullptr);

// Up to count bytes of an open descriptor from offset on; 0 at the end, -1 with error set
// to the C run-time's errno on failure (the number RunTimeErrorMessage explains). POSIX neither uses nor moves the descriptor's own position; Windows seeks
// it first. An interrupted call is repeated.
[[nodiscard]] std::int64_t ReadFileAt(int fd, void* buffer, std::size_t count, std::int64_t offset, int& error);

// Closes a descriptor OpenFileForReading gave; a failed close is not retried.
void CloseFile(int fd) noexcept;

// A name of the program's (bytes) as the file system's path, and back: on
// Windows the bytes are decoded as WideFileName does and names come back as UTF-8.
[[nodiscard]] std::filesystem::path FileSystemPath(const std::string& name);
[[nodiscard]] std::string NameOfPath(const std::filesystem::path& path);

// True where ":" is a character of file names as any other (POSIX): a book's
// "chapter:1.html" is then served as it is written. On Windows it names a drive or a
// file's stream, so a name holding one could reach past the book's files.
[[nodiscard]] bool NamesMayHoldColon();

// The one spelling of a path under which what it names is kept in a table: the path
// itself where letter case tells names apart; on Windows, whose file systems ignore
// it, the path decoded as FileSystemPath does and put in upper case as the file system
// compares names, so that every spelling of one file gives one key.
[[nodiscard]] std::string FileKeyOfPath(const std::string& path);

// The path with every link (a symbolic link; on Windows a junction too) and every "."
// and ".." resolved, in the system's own spelling; none when it names nothing. Paths
// of one file system compare by it: a file lies below a folder when its real path
// begins with the folder's real path and a separator.
[[nodiscard]] std::optional<std::string> RealPathOf(const std::string& path);
[[nodiscard]] bool IsBelowFolder(const std::string& realPath, const std::string& realFolder);

// other: neither a regular file nor a folder (a device, a pipe, a socket); only
// StatusOfPath tells it apart, KindOfPath counts it as a file.
enum class PathKind { missing, file, folder, other };
[[nodiscard]] PathKind KindOfPath(const std::string& path);

// What one look at a path (no open) tells of it: enough to see that a file was
// changed or replaced since the last look. Times are nanoseconds since 1970 (UTC).
// POSIX: size, modification and status-change times, device and inode. Windows: size,
// last write and creation times, and as device and inode the volume serial number and
// the file index (0 for a file the system lets nobody open, not even for its attributes).
struct FileStatus {
    PathKind kind = PathKind::missing;
    std::int64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileStatus&) const = default;
};
// Follows symbolic links, as opening does. kind is missing when the path names nothing
// the program may look at.
[[nodiscard]] FileStatus StatusOfPath(const std::string& path);
// The same, and whether the path's last name may itself be a link: POSIX tells it by the
// same one look (a second follows only for a link); on Windows every path may be one.
[[nodiscard]] FileStatus StatusOfPath(const std::string& path, bool& mayBeLink);

// The system's clock now: seconds and nanoseconds since 1970 (UTC).
[[nodiscard]] timespec CurrentRealTime() noexcept;
// The broken-down local time of a moment; false when the system cannot tell.
[[nodiscard]] bool LocalTimeOf(std::time_t moment, std::tm& local);
// Local time minus UTC at this moment, in seconds; nullopt when the system
// cannot tell (error then holds its number).
[[nodiscard]] std::optional<long> CurrentUtcOffsetSeconds(int& error);

// The lead bytes of the code page the process runs with.
[[nodiscard]] LeadByteTable SystemLeadBytes();

// The code page a book's texts that are not UTF-8 are read in, by name ("CP949"), and
// such a text in it as UTF-8: none when the bytes are no text of that code page. On
// Windows the ANSI code page (Notepad's default). Elsewhere there is none: CP949, the
// ANSI code page of the Korean Windows books are written on, so that a disc's run.txt is
// read alike on both (by the C library's converter).
[[nodiscard]] std::string AnsiCodePageName();
[[nodiscard]] std::optional<std::string> Utf8FromAnsiCodePage(std::string_view bytes);

}  // namespace tarvex::detail
