#include "launcher/Platform.h"
#include "book/DocumentNames.h"
#include "launcher/BrowserCommands.h"

// glibc's allocator can hand memory back; under a sanitizer another allocator serves
// malloc, and glibc's trim would walk arenas that were never set up.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARVEX_FOREIGN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARVEX_FOREIGN_ALLOCATOR 1
#endif
#if defined(__GLIBC__) && !defined(TARVEX_FOREIGN_ALLOCATOR)
#define TARVEX_TRIM_ALLOCATOR 1
#include <malloc.h>
#endif
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>


namespace tarvex {

namespace {

// The full path of a program named without a folder, looked up on PATH here so that the
// forked child has nothing left to do but exec.
std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* pathVariable = std::getenv("PATH");
    const std::string path = pathVariable != nullptr ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string folder = end > start ? path.substr(start, end - start) : std::string(1, '.');
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

std::string ExecutableFileName() {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0) {
        return {};
    }
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

std::string ExtractFilePath(const std::string& fileName) {
    const std::size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

namespace {

// How long a started browser is watched: one that cannot run (a missing display, a
// command that fails, a program that cannot be executed) ends with a failure within it,
// and the next command is tried. One still running then, or ended with 0 (xdg-open hands
// the URL on and ends), has taken the URL. It bounds the caller's wait, so it is short.
constexpr int kBrowserWatchMs = 300;
constexpr int kBrowserWatchStepMs = 10;

// Starts one command and tells whether it took the URL.
bool startBrowser(const std::string& program, std::vector<std::string> words) {
    // Everything the children use is prepared before forking: in a process with threads
    // the child may only make async-signal-safe calls.
    std::vector<char*> arguments;
    for (std::string& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    // The program holds its stop signals back for its own waits; the browser must not
    // inherit that, or it could not be ended with them.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    rlimit descriptors{};
    const int descriptorLimit =
        getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur < 65536 ? static_cast<int>(descriptors.rlim_cur) : 65536;

    // The browser runs as a grandchild, so that this process never keeps a zombie for
    // it; the child between them watches it for a moment and ends with the verdict.
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        // Neither the watching child nor the browser may keep the server's listening
        // socket (or any other descriptor) open: the browser may outlive the program,
        // and the watcher may outlive it by its watch, long enough for a program
        // started again at once to find its port taken.
        // The system call itself: the C library's wrapper is newer than some the
        // program runs on, and kernels before 5.9 lack the call (then one by one).
        if (syscall(__NR_close_range, 3U, ~0U, 0U) != 0) {
            for (int fd = 3; fd < descriptorLimit; ++fd) {
                close(fd);
            }
        }
        const pid_t browser = fork();
        if (browser == 0) {
            sigprocmask(SIG_SETMASK, &noSignals, nullptr);
            execv(program.c_str(), arguments.data());
            _exit(127);
        }
        if (browser < 0) {
            _exit(1);
        }
        for (int waited = 0; waited < kBrowserWatchMs; waited += kBrowserWatchStepMs) {
            int status = 0;
            const pid_t ended = waitpid(browser, &status, WNOHANG);
            if (ended == browser) {
                _exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1);
            }
            if (ended < 0 && errno != EINTR) {
                break;
            }
            poll(nullptr, 0, kBrowserWatchStepMs);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool OpenUrlWithDesktop(const std::string& url) {
    const char* browser = std::getenv("BROWSER");
    const std::vector<std::vector<std::string>> commands =
        browser != nullptr && *browser != '\0' ? detail::BrowserCommands(browser, url)
                                                : std::vector<std::vector<std::string>>{{"xdg-open", url}};
    for (const std::vector<std::string>& words : commands) {
        const std::string program = FindProgram(words.front());
        if (!program.empty() && startBrowser(program, words)) {
            return true;
        }
    }
    return false;
}

void ReadProgramAhead() {
    const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // The kernel queues the reads in file order and returns: the code run meanwhile waits
    // only for the pages it touches. One advice reads at most one read-ahead window (128 KiB
    // by default), so the file is advised window by window.
    struct stat status {};
    if (fstat(fd, &status) == 0) {
        constexpr off_t window = 128 * 1024;
        for (off_t offset = 0; offset < status.st_size; offset += window) {
            (void)posix_fadvise(fd, offset, window, POSIX_FADV_WILLNEED);
        }
    }
    close(fd);
}

bool FolderOnOpticalDisc(const std::string& folder) {
    // The file systems of discs: ISO 9660 (CD) and UDF (DVD, Blu-ray).
    constexpr long kIso9660 = 0x9660;
    constexpr long kUdf = 0x15013346;
    struct statfs status {};
    if (statfs(folder.empty() ? "." : folder.c_str(), &status) != 0) {
        return false;
    }
    const auto type = static_cast<long>(status.f_type);
    return type == kIso9660 || type == kUdf;
}

void EndProgramAtOnce() {
    std::fflush(nullptr);
    std::_Exit(0);
}

void TrimAllocator() {
#if defined(TARVEX_TRIM_ALLOCATOR)
    malloc_trim(0);
#endif
}

}  // namespace tarvex
