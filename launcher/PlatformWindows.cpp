#include "launcher/Platform.h"

#include <malloc.h>
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "errors/WideText.h"
#include "text/WideNames.h"

namespace tarvex {

std::string ExecutableFileName() {
    // Grown until the whole name fits (long paths go past MAX_PATH).
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A name that is cut short returns the full buffer size, so only a smaller length proves
        // it complete.
        if (length < buffer.size()) {
            buffer.resize(length);
            return detail::Utf8FromWide(buffer);
        }
        // Doubling from 260 reaches 16640, then 33280, the last size tried.
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string ExtractFilePath(const std::string& fileName) {
    // The colon covers drive-relative names: "C:run.txt" gives "C:".
    const std::size_t separator = fileName.find_last_of("\\/:");
    return separator == std::string::npos ? std::string() : fileName.substr(0, separator + 1);
}

bool OpenUrlWithDesktop(const std::string& url) {
    // Above 32 when the system found a program for the URL and started it.
    const HINSTANCE started =
        ::ShellExecuteW(nullptr, L"open", detail::WideFromUtf8(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(started) > 32;
}

void ReadProgramAhead() {
    // Windows 8 and later page an image range in with large reads; earlier systems lack the call.
    using Prefetch = BOOL(WINAPI*)(HANDLE, ULONG_PTR, PWIN32_MEMORY_RANGE_ENTRY, ULONG);
    const auto prefetch = reinterpret_cast<Prefetch>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "PrefetchVirtualMemory")));
    auto* const image = reinterpret_cast<const unsigned char*>(::GetModuleHandleW(nullptr));
    if (prefetch == nullptr || image == nullptr) {
        return;
    }
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    WIN32_MEMORY_RANGE_ENTRY range{const_cast<unsigned char*>(image), headers->OptionalHeader.SizeOfImage};
    (void)prefetch(::GetCurrentProcess(), 1, &range, 0);
}

bool FolderOnOpticalDisc(const std::string& folder) {
    const std::wstring path = detail::WideFromUtf8(folder.empty() ? std::string(".") : folder);
    std::wstring volume(MAX_PATH + 1, L'\0');
    if (!::GetVolumePathNameW(path.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) {
        return false;
    }
    return ::GetDriveTypeW(volume.c_str()) == DRIVE_CDROM;
}

void EndProgramAtOnce() {
    // Not ExitProcess: that would run the libraries' detach code beside threads still at work.
    ::TerminateProcess(::GetCurrentProcess(), 0);
    for (;;) {
    }
}

void TrimAllocator() { _heapmin(); }

}  // namespace tarvex
