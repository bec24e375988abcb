#pragma once
// The few services of the operating system the launcher uses, behind plain functions
// so that another system needs only another source file (PlatformPosix.cpp here).

#include <string>
#include <string_view>

namespace tarvex {

// Full file name of the running executable, resolved from the system (not argv[0],
// not the working folder).
[[nodiscard]] std::string ExecutableFileName();

// The folder part of a file name, with its trailing separator ("" when there is none).
[[nodiscard]] std::string ExtractFilePath(const std::string& fileName);

// Asks the desktop to open a URL, and true when a browser took it. POSIX: the commands
// of the BROWSER variable when set (detail::BrowserCommands: a ":" list tried in order
// until one starts and does not fail at once), else xdg-open; each run directly (no
// shell), detached from this process and without its open descriptors. Windows: the
// program the system opens URLs with.
[[nodiscard]] bool OpenUrlWithDesktop(const std::string& url);

// Asks the system to read the running program's own file into memory in one sweep, without
// waiting for it. Started from a disc, its code would else be paged in a seek at a time as it
// first runs, the request path and the link reader in the middle of the first page.
void ReadProgramAhead();

// True when the folder lies on an optical disc (CD, DVD): known to be slow before any read
// shows it, as when a second start finds the first page in the system's cache.
[[nodiscard]] bool FolderOnOpticalDisc(const std::string& folder);

// Ends the process at once with status 0, its threads and sockets with it (nothing is
// taken apart): the reader closed the window while the start-up was still waiting.
[[noreturn]] void EndProgramAtOnce();

// Hands the memory the allocator holds free back to the system, where it can.
void TrimAllocator();

}  // namespace tarvex
