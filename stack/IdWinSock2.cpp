// The socket library bound at run time: nothing of WS2_32 is linked; the
// library is loaded by StartWinsock and each function looked up by its name
// on its first call.

#include "stack/IdWinSock2.h"

#include "stack/WinSockEntries.h"

#include <array>
#include <atomic>

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "text/IdGlobal.h"

namespace tarvex {

namespace {

struct WinsockEntry {
    const char* exportedName;
    // Null while the row is on its stub; the library's function once resolved.
    std::atomic<void*> address{nullptr};
};

// The binding table in row order; the generic entries (rows 96 to 107) are
// bound to their ANSI variants but resolved apart from them.
std::array<WinsockEntry, kWinsockEntryCount> entries{{
    {"WSACleanup"}, {"accept"}, {"bind"}, {"closesocket"}, {"connect"}, {"ioctlsocket"}, {"getpeername"},
    {"getsockname"}, {"getsockopt"},
    {"htonl"}, {"htons"}, {"inet_addr"}, {"inet_ntoa"}, {"listen"}, {"ntohl"}, {"ntohs"}, {"recv"}, {"recvfrom"},
    {"select"}, {"send"}, {"sendto"}, {"setsockopt"}, {"shutdown"}, {"socket"}, {"gethostbyaddr"},
    {"gethostbyname"}, {"gethostname"},
    {"getservbyport"}, {"getservbyname"}, {"getprotobynumber"}, {"getprotobyname"}, {"WSASetLastError"},
    {"WSAGetLastError"}, {"WSAIsBlocking"}, {"WSAUnhookBlockingHook"}, {"WSASetBlockingHook"},
    {"WSACancelBlockingCall"},
    {"WSAAsyncGetServByName"}, {"WSAAsyncGetServByPort"}, {"WSAAsyncGetProtoByName"}, {"WSAAsyncGetProtoByNumber"},
    {"WSAAsyncGetHostByName"}, {"WSAAsyncGetHostByAddr"}, {"WSACancelAsyncRequest"}, {"WSAAsyncSelect"},
    {"__WSAFDIsSet"},
    {"WSAAccept"}, {"WSACloseEvent"}, {"WSAConnect"}, {"WSACreateEvent"}, {"WSADuplicateSocketA"},
    {"WSADuplicateSocketW"}, {"WSAEnumNetworkEvents"}, {"WSAEnumProtocolsA"}, {"WSAEnumProtocolsW"},
    {"WSAEventSelect"},
    {"WSAGetOverlappedResult"}, {"WSAGetQosByName"}, {"WSAHtonl"}, {"WSAHtons"}, {"WSAIoctl"}, {"WSAJoinLeaf"},
    {"WSANtohl"}, {"WSANtohs"}, {"WSARecv"}, {"WSARecvDisconnect"},
    {"WSARecvFrom"}, {"WSAResetEvent"}, {"WSASend"}, {"WSASendDisconnect"}, {"WSASendTo"}, {"WSASetEvent"},
    {"WSASocketA"}, {"WSASocketW"}, {"WSAWaitForMultipleEvents"}, {"WSAAddressToStringA"},
    {"WSAAddressToStringW"}, {"WSAStringToAddressA"}, {"WSAStringToAddressW"}, {"WSALookupServiceBeginA"},
    {"WSALookupServiceBeginW"}, {"WSALookupServiceNextA"}, {"WSALookupServiceNextW"}, {"WSALookupServiceEnd"},
    {"WSAInstallServiceClassA"}, {"WSAInstallServiceClassW"},
    {"WSARemoveServiceClass"}, {"WSAGetServiceClassInfoA"}, {"WSAGetServiceClassInfoW"},
    {"WSAEnumNameSpaceProvidersA"}, {"WSAEnumNameSpaceProvidersW"}, {"WSAGetServiceClassNameByClassIdA"},
    {"WSAGetServiceClassNameByClassIdW"}, {"WSASetServiceA"}, {"WSASetServiceW"}, {"WSAProviderConfigChange"},
    {"WSADuplicateSocketA"}, {"WSAEnumProtocolsA"}, {"WSASocketA"}, {"WSAAddressToStringA"},
    {"WSAStringToAddressA"}, {"WSALookupServiceBeginA"}, {"WSALookupServiceNextA"}, {"WSAInstallServiceClassA"},
    {"WSAGetServiceClassInfoA"}, {"WSAEnumNameSpaceProvidersA"}, {"WSAGetServiceClassNameByClassIdA"},
    {"WSASetServiceA"},
    // Bound but never called: the socket library does not export these four (its
    // extension library does), so a call would find no address.
    {"TransmitFile"}, {"AcceptEx"}, {"GetAcceptExSockaddrs"}, {"WSARecvEx"},
}};

std::atomic<HMODULE> library{nullptr};
// The library's start-up function, held apart from the table.
std::atomic<void*> startupFunction{nullptr};
const char* libraryName = kWinsockLibraryName;

void* lookUp(HMODULE module, const char* name) {
    // Through void*: a function address is not an object pointer to GCC's warnings.
    return reinterpret_cast<void*>(::GetProcAddress(module, name));
}

}  // namespace

void ResetWinsockEntries() {
    library.store(nullptr);
    startupFunction.store(nullptr);
    for (auto& row : entries) row.address.store(nullptr);
}

std::int32_t StartWinsock(std::uint16_t requestedVersion, void* startupData) {
    if (library.load() != nullptr) return 0;
    HMODULE module = ::LoadLibraryA(libraryName);
    if (module == nullptr) {
        const auto error = static_cast<std::int32_t>(::GetLastError());
        throw EIdWS2StubError(Format(kWinsockLoadError, libraryName), error);
    }
    void* startup = lookUp(module, "WSAStartup");
    if (startup == nullptr) {
        // Nothing may be called through a name the library does not export.
        const auto error = static_cast<std::int32_t>(::GetLastError());
        ::FreeLibrary(module);
        throw EIdWS2StubError(Format(kWinsockCallError, "WSAStartup"), error);
    }
    startupFunction.store(startup);
    library.store(module);
    using Startup = int(WSAAPI*)(WORD, LPWSADATA);
    static_assert(std::is_same_v<Startup, decltype(&::WSAStartup)>, "WSAStartup's type differs from the SDK's");
    return reinterpret_cast<Startup>(startup)(requestedVersion, static_cast<LPWSADATA>(startupData));
}

void UnloadWinsock() {
    HMODULE module = library.exchange(nullptr);
    if (module == nullptr) return;
    ::FreeLibrary(module);
    ResetWinsockEntries();
}

namespace detail {

void* ResolveWinsockEntry(int row) {
    auto& entry = entries.at(static_cast<std::size_t>(row));
    HMODULE module = library.load();
    if (module == nullptr) throw EIdWS2StubError(Format(kWinsockCallError, entry.exportedName), kWsaNotInitialised);
    void* address = lookUp(module, entry.exportedName);
    if (address == nullptr) {
        throw EIdWS2StubError(Format(kWinsockCallError, entry.exportedName),
                              static_cast<std::int32_t>(::GetLastError()));
    }
    entry.address.store(address);
    return address;
}

void SetWinsockLibraryName(const char* name) { libraryName = name != nullptr ? name : kWinsockLibraryName; }

}  // namespace detail

namespace winsock::detail {

void* Entry(int row) {
    void* address = entries[static_cast<std::size_t>(row)].address.load(std::memory_order_acquire);
    return address != nullptr ? address : tarvex::detail::ResolveWinsockEntry(row);
}

}  // namespace winsock::detail

namespace detail {
// Every row starts on its stub when the program starts.
[[maybe_unused]] const bool winsockEntriesReset = (ResetWinsockEntries(), true);
}  // namespace detail

}  // namespace tarvex
