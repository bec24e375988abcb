/*
 * Answers the run-time units' questions about files, paths, the clock and the locale with POSIX
 * calls. OpenFileForReading yields a descriptor for regular files, ReadFileAt reads it at a named
 * offset, and CloseFile ends its use. Failures come back as return values, with an error number
 * where the function has a parameter for it. Path checks work in two steps: RealPathOf resolves
 * the links, then IsBelowFolder compares plain texts.
 */
#include "text/SystemFiles.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvex::detail {

namespace {

// The seconds are widened to 64 bits before scaling: 2 s and 5 ns give 2000000005.
std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

int OpenFileForReading(const std::string& path, int& error, std::int64_t* size) {
    int fd = -1;
    // Without waiting: opening a FIFO would otherwise block until a writer comes.
    do {
        // O_CLOEXEC keeps the descriptor from leaking into a program started by exec.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // Regular files only: a FIFO or a device could keep a reader waiting for ever.
    struct stat info {};
    // Asking the open descriptor, not the path, makes sure the answer concerns the very file that
    // will be read. A folder is refused with EISDIR, a FIFO or device with ENXIO.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? EISDIR : S_ISREG(info.st_mode) ? errno : ENXIO;
        ::close(fd);
        return -1;
    }
    if (size != nullptr) *size = static_cast<std::int64_t>(info.st_size);
    return fd;
}

std::int64_t ReadFileAt(int fd, void* buffer, std::size_t count, std::int64_t offset, int& error) {
    for (;;) {
        // The result may be smaller than count without being an error, so callers must go by the
        // number returned.
        const ssize_t got = ::pread(fd, buffer, count, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::int64_t>(got);
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

timespec CurrentRealTime() noexcept {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// On Linux the number is free again even after an interrupted close, so a second try could close a
// file opened meanwhile.
void CloseFile(int fd) noexcept { static_cast<void>(::close(fd)); }

std::filesystem::path FileSystemPath(const std::string& name) { return std::filesystem::path(name); }

bool NamesMayHoldColon() { return true; }

std::string NameOfPath(const std::filesystem::path& path) { return path.string(); }

std::string FileKeyOfPath(const std::string& path) { return path; }

PathKind KindOfPath(const std::string& path) {
    struct stat info {};
    // Any failure counts as missing, a folder on the way that may not be searched included.
    if (::stat(path.c_str(), &info) != 0) return PathKind::missing;
    return S_ISDIR(info.st_mode) ? PathKind::folder : PathKind::file;
}

std::optional<std::string> RealPathOf(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, hence the free below.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    std::string result(real);
    std::free(real);
    return result;
}

bool IsBelowFolder(const std::string& realPath, const std::string& realFolder) {
    // The separator test keeps "/books2/a" from counting as below "/books"; a folder such as "/"
    // already ends in one. The size test excludes the folder itself and keeps the index in range.
    return realPath.size() > realFolder.size() && realPath.starts_with(realFolder) &&
           (realFolder.ends_with('/') || realPath[realFolder.size()] == '/');
}

namespace {

FileStatus statusOf(const struct stat& info) {
    FileStatus status;
    status.kind = S_ISDIR(info.st_mode) ? PathKind::folder : S_ISREG(info.st_mode) ? PathKind::file : PathKind::other;
    status.size = static_cast<std::int64_t>(info.st_size);
    status.modified = nanoseconds(info.st_mtim);
    status.changed = nanoseconds(info.st_ctim);
    status.device = static_cast<std::uint64_t>(info.st_dev);
    status.inode = static_cast<std::uint64_t>(info.st_ino);
    return status;
}

}  // namespace

FileStatus StatusOfPath(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return statusOf(info);
}

FileStatus StatusOfPath(const std::string& path, bool& mayBeLink) {
    struct stat info {};
    mayBeLink = false;
    if (::lstat(path.c_str(), &info) != 0) return {};
    mayBeLink = S_ISLNK(info.st_mode);
    // For a link the second look overwrites info with the target's data. A dangling link gives a
    // missing status while mayBeLink stays true.
    if (mayBeLink && ::stat(path.c_str(), &info) != 0) return {};
    return statusOf(info);
}

bool LocalTimeOf(std::time_t moment, std::tm& local) { return localtime_r(&moment, &local) != nullptr; }

std::optional<long> CurrentUtcOffsetSeconds(int& error) {
    // Cleared so that a failure which sets no errno does not report a stale number.
    errno = 0;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) {
        error = errno;
        return std::nullopt;
    }
    // Seconds east of UTC, daylight saving included: 32400 for a zone nine hours ahead.
    return local.tm_gmtoff;
}

// POSIX names the code page in the locale: LC_ALL, LC_CTYPE or LANG, the first one set.
LeadByteTable SystemLeadBytes() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        // An empty variable counts as unset. The first non-empty one decides alone, so LC_ALL=C
        // hides whatever LANG says.
        if (value == nullptr || *value == '\0') continue;
        return LeadBytesForLocale(value);
    }
    return {};
}

std::string AnsiCodePageName() { return "CP949"; }

std::optional<std::string> Utf8FromAnsiCodePage(std::string_view bytes) {
    // The C library loads the converter at run time (glibc: its gconv module UHC); where
    // the system lacks it, nothing is converted.
    const iconv_t converter = ::iconv_open("UTF-8", "CP949");
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in(bytes);
    std::string out(bytes.size() * 3 / 2 + 4, '\0');  // two bytes become at most three
    char* from = in.data();
    std::size_t fromLeft = in.size();
    char* to = out.data();
    std::size_t toLeft = out.size();
    const std::size_t converted = ::iconv(converter, &from, &fromLeft, &to, &toLeft);
    ::iconv_close(converter);
    // Bytes that are invalid, or a lead byte cut off at the end, fail the whole text; no partial
    // result is returned.
    if (converted == static_cast<std::size_t>(-1) || fromLeft != 0) return std::nullopt;
    // toLeft is the unused room. Two Korean syllables are 4 bytes in, get 10 bytes of room and use
    // 6, so 4 are cut off.
    out.resize(out.size() - toLeft);
    return out;
}

}  // namespace tarvex::detail
