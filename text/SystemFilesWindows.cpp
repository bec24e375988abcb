/*
 * Does the program's file, clock and code page work on Windows through the wide API: byte names
 * pass through WideFileName on the way in, and names go back out as UTF-8. Reading runs from
 * OpenFileForReading, which turns a Windows handle into a run-time descriptor, through ReadFileAt
 * to CloseFile. Paths are compared by upper-cased keys, and IsBelowFolder expects both its paths
 * in the spelling RealPathOf gives. Failures come back as an error argument, an empty result or a
 * default value.
 */
#include "text/SystemFiles.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "errors/WideText.h"
#include "text/WideNames.h"

namespace tarvex::detail {

namespace {

// FILETIME counts 100 ns steps since 1601.
std::int64_t nanosecondsSince1970(const FILETIME& time) {
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    // The subtrahend is 1970 in ticks, and the difference is signed: a time one second before 1970
    // gives -1,000,000,000.
    return (ticks - 116444736000000000LL) * 100;
}

}  // namespace

// On success the descriptor owns the handle. On failure the result is -1 and error holds a Windows
// error code, whereas ReadFileAt reports errno values, so the two must not be read by one table.
int OpenFileForReading(const std::string& path, int& error, std::int64_t* size) {
    // Read only, others may read too but not write: the sharing a read stream implies.
    HANDLE file = ::CreateFileW(WideFileName(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(::GetLastError());
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(file, &info) != 0;
    // CreateFileW normally refuses a folder opened without FILE_FLAG_BACKUP_SEMANTICS; one that
    // opens all the same is refused here with the same code.
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(file);
        error = ERROR_ACCESS_DENIED;
        return -1;
    }
    // A size that cannot be read is reported as 0, so 0 alone does not prove the file empty.
    if (size != nullptr) {
        LARGE_INTEGER bytes{};
        *size = ::GetFileSizeEx(file, &bytes) ? static_cast<std::int64_t>(bytes.QuadPart) : 0;
    }
    // Binary mode keeps CR LF and Ctrl+Z as they stand; text mode would change the bytes, and
    // offsets counted from them would no longer fit the file.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    // A failed call has not taken the handle over, so it must still be closed here.
    if (fd < 0) {
        error = ERROR_TOO_MANY_OPEN_FILES;
        ::CloseHandle(file);
    }
    return fd;
}

std::int64_t ReadFileAt(int fd, void* buffer, std::size_t count, std::int64_t offset, int& error) {
    // The run-time library has no positioned read: seek, then read. Each stream owns its
    // descriptor, so nothing else moves the position in between.
    if (::_lseeki64(fd, offset, SEEK_SET) < 0) {
        error = errno;
        return -1;
    }
    // _read accepts no more than INT_MAX bytes, so one call asks for 1 GiB at most: of a 3 GiB
    // request at least 2 GiB remain. Callers go on from offset plus the result; 0 for a nonzero
    // count means the end of the file.
    const unsigned int chunk = count > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(count);
    const int got = ::_read(fd, buffer, chunk);
    if (got < 0) {
        error = errno;
        return -1;
    }
    return got;
}

timespec CurrentRealTime() noexcept {
    FILETIME time{};
    ::GetSystemTimeAsFileTime(&time);
    // Units of 100 ns since 1601; 1970 lies 11,644,473,600 s later.
    const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    const std::uint64_t since1970 = ticks - 116444736000000000ULL;
    timespec now{};
    // A second has 10,000,000 ticks, and the remainder times 100 stays below one billion:
    // 15,000,000 ticks give 1 s and 500,000,000 ns.
    now.tv_sec = static_cast<std::time_t>(since1970 / 10000000);
    now.tv_nsec = static_cast<long>(since1970 % 10000000 * 100);
    return now;
}

// Closes the underlying Windows handle too, so that handle must not be closed separately.
void CloseFile(int fd) noexcept { static_cast<void>(::_close(fd)); }

// Built from wide text, since a path made from a narrow string would be read by the ANSI code page
// alone.
std::filesystem::path FileSystemPath(const std::string& name) { return std::filesystem::path(WideFileName(name)); }

// Windows keeps the colon for drive letters and alternate data streams.
bool NamesMayHoldColon() { return false; }

std::string NameOfPath(const std::filesystem::path& path) { return Utf8FromWide(path.native()); }

// A key for comparing, not for showing: "a/b" and "A\B" both give "A\B", because WideFileName has
// already turned "/" into "\".
std::string FileKeyOfPath(const std::string& path) {
    std::wstring name = WideFileName(path);
    if (name.empty()) return {};
    // The invariant locale's simple upper case: the file system's own folding, the same
    // whatever language the user chose.
    const int length = static_cast<int>(name.size());
    std::wstring upper(name.size(), L'\0');
    // Simple upper-casing keeps the length, so any other result is a failure and the name stays in
    // its own case.
    if (::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, name.data(), length, upper.data(), length) == length) {
        name = std::move(upper);
    }
    return Utf8FromWide(name);
}

PathKind KindOfPath(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(WideFileName(path).c_str());
    // Any failure counts as missing, a path the caller may not query included.
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::folder : PathKind::file;
}

std::optional<std::string> RealPathOf(const std::string& path) {
    // The path the system itself reaches, symbolic links and junctions followed.
    HANDLE file = ::CreateFileW(WideFileName(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    // When the buffer is too small the call returns the size it needs, terminator included; on
    // success it returns the length without it. So a result below the buffer size is the only sign
    // of a complete path.
    if (n >= buffer.size()) {
        buffer.resize(n + 1);
        n = ::GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    }
    ::CloseHandle(file);
    if (n == 0 || n >= buffer.size()) return std::nullopt;
    buffer.resize(n);
    return NameOfPath(std::filesystem::path(buffer));
}

// With the folder "C:\data", "C:\Data\x" is below it, since the character at index 7 is a
// separator; "C:\Database\x" has the same head but a "b" there. A folder such as "C:\" brings its
// own separator. A folder is not below itself.
bool IsBelowFolder(const std::string& realPath, const std::string& realFolder) {
    // Both spelt by the system in one way; letter case still does not count.
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (realPath.size() <= realFolder.size()) return false;
    const std::string head = FileKeyOfPath(realPath.substr(0, realFolder.size()));
    return head == FileKeyOfPath(realFolder) &&
           ((!realFolder.empty() && separator(realFolder.back())) || separator(realPath[realFolder.size()]));
}

FileStatus StatusOfPath(const std::string& path) {
    const std::wstring name = WideFileName(path);
    // A handle that reads nothing and keeps nobody out, only to learn the file's identity:
    // a file replaced by another of the same size and times is then still seen as new.
    HANDLE file = ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool identified = file != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file, &info) != 0;
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    // On this route the volume serial and file index stay 0, so device and inode identify nothing.
    if (!identified) {
        // Some files cannot be opened even so (a system's paging file): what the attributes tell.
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!::GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data)) return {};
        info.dwFileAttributes = data.dwFileAttributes;
        info.ftLastWriteTime = data.ftLastWriteTime;
        info.ftCreationTime = data.ftCreationTime;
        info.nFileSizeHigh = data.nFileSizeHigh;
        info.nFileSizeLow = data.nFileSizeLow;
    }
    FileStatus status;
    status.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::folder
                  : (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0  ? PathKind::other
                                                                          : PathKind::file;
    status.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    status.modified = nanosecondsSince1970(info.ftLastWriteTime);
    // Holds the creation time, not a time of last status change as the name may suggest on other
    // systems.
    status.changed = nanosecondsSince1970(info.ftCreationTime);
    status.device = info.dwVolumeSerialNumber;
    status.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return status;
}

FileStatus StatusOfPath(const std::string& path, bool& mayBeLink) {
    // The handle above follows links and junctions; telling one would cost a look of its own.
    mayBeLink = true;
    return StatusOfPath(path);
}

// Microsoft's localtime_s takes the result first and returns 0 on success; the C standard's
// optional function has the arguments the other way round.
bool LocalTimeOf(std::time_t moment, std::tm& local) { return ::localtime_s(&local, &moment) == 0; }

std::optional<long> CurrentUtcOffsetSeconds(int& error) {
    TIME_ZONE_INFORMATION zone{};
    const DWORD state = ::GetTimeZoneInformation(&zone);
    if (state == TIME_ZONE_ID_INVALID) {
        error = static_cast<int>(::GetLastError());
        return std::nullopt;
    }
    // Windows defines UTC as local time plus bias, in minutes, hence the sign change at the end.
    // Bias -60 with DaylightBias -60 in summer gives -120, returned as 7200 seconds. A zone
    // without daylight saving reports neither state and uses Bias alone.
    long bias = zone.Bias;
    if (state == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
    if (state == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
    return -bias * 60L;
}

LeadByteTable SystemLeadBytes() {
    LeadByteTable table;
    CPINFO info{};
    // An empty table means that no byte starts a two-byte character, which is also the result for
    // a single-byte code page.
    if (!::GetCPInfo(CP_ACP, &info)) return table;
    // Pairs of first and last lead byte, ended by a pair of zeros.
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
        table.SetRange(info.LeadByte[i], info.LeadByte[i + 1]);
    }
    return table;
}

std::string AnsiCodePageName() { return "CP" + std::to_string(::GetACP()); }

std::optional<std::string> Utf8FromAnsiCodePage(std::string_view bytes) {
    // Empty input must leave first: the conversion returns 0 for zero length, which below means
    // invalid bytes.
    if (bytes.empty()) return std::string();
    const int length = static_cast<int>(bytes.size());
    const int wide = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (wide == 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(wide), L'\0');
    ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), length, out.data(), wide);
    return Utf8FromWide(out);
}

}  // namespace tarvex::detail

namespace tarvex::detail {

// The strict flag makes the first call fail on bytes that are not UTF-8, and that failure picks
// the code page. Both the measuring and the converting call must use the same code page and flags,
// or the length would not fit.
std::wstring WideFromUtf8OrAnsi(std::string_view part) {
    if (part.empty()) return {};
    const int length = static_cast<int>(part.size());
    UINT codePage = CP_UTF8;
    int wide = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, part.data(), length, nullptr, 0);
    if (wide == 0) {
        codePage = CP_ACP;
        wide = ::MultiByteToWideChar(CP_ACP, 0, part.data(), length, nullptr, 0);
    }
    std::wstring out(static_cast<std::size_t>(wide), L'\0');
    ::MultiByteToWideChar(codePage, codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0, part.data(), length, out.data(),
                          wide);
    return out;
}

std::wstring WideFileName(std::string_view name) {
    std::wstring out;
    std::size_t start = 0;
    // The comparison includes the end, so "a/" runs once more with an empty part and gives "a\";
    // repeated separators are kept as well.
    while (start <= name.size()) {
        const std::size_t end = name.find_first_of("/\\", start);
        const std::size_t stop = end == std::string_view::npos ? name.size() : end;
        out += WideFromUtf8OrAnsi(name.substr(start, stop - start));
        if (end == std::string_view::npos) break;
        out += L'\\';
        start = end + 1;
    }
    return out;
}

}  // namespace tarvex::detail
