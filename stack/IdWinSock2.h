#pragma once
// The run-time binding of the Windows socket library: loaded when the first
// socket stack is created, each function looked up by name on its first call.
// Only the Windows build compiles IdWinSock2.cpp; where sockets are linked
// directly (IdStackPosix) the native functions stand in and nothing is bound.

#include <cstdint>

namespace tarvex {

// The library's file name and the version the stack asks for (2.2).
inline constexpr const char* kWinsockLibraryName = "WS2_32.DLL";
inline constexpr std::uint16_t kWinsockVersion = 514;
// The socket library's number for a library that was not started.
inline constexpr std::int32_t kWsaNotInitialised = 10093;
// Rows of the binding table.
inline constexpr int kWinsockEntryCount = 112;

// Puts every entry back on its stub and forgets the library (program start, unload).
void ResetWinsockEntries();
// Loads the library once and calls its start-up with the requested version;
// returns the start-up's result (0 when already loaded). Raises EIdWS2StubError
// when the library cannot be loaded. startupData is the library's start-up record.
std::int32_t StartWinsock(std::uint16_t requestedVersion, void* startupData);
// Releases the library once (program end, after the stack's clean-up call).
void UnloadWinsock();

namespace detail {
// Resolves one row on its first call; raises EIdWS2StubError with the entry's
// exported name and kWsaNotInitialised when no library is loaded.
void* ResolveWinsockEntry(int row);
// The library file StartWinsock loads (null: WS2_32.DLL again); lets a test
// see what a missing library gives.
void SetWinsockLibraryName(const char* name);
}  // namespace detail

}  // namespace tarvex
