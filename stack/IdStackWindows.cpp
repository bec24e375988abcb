// The socket stack over Windows Sockets 2, every call through the run-time
// binding (WinSockEntries.h): the program imports nothing of WS2_32. Name and
// service lookups: IdStackWindowsLookup.cpp.

#include "stack/IdStackWindows.h"

#include "stack/WinSockEntries.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "stack/SocketAddressRecord.h"
#include "text/RunTime.h"

namespace tarvex {

namespace {

namespace ws = winsock;

// StackSelect checks its lists against SocketSetLimit but fills arrays of FD_SETSIZE entries, so
// the two must stay equal for that check to bound the fill.
static_assert(FD_SETSIZE == SocketSetLimit, "a select set holds SocketSetLimit handles");

// True once the library's start-up has succeeded; it is started once per process.
std::atomic<bool> socketLibraryStarted{false};

// Windows hands out socket handles that fit in 32 bits.
SOCKET native(SocketFd handle) { return handle == SocketFailure ? INVALID_SOCKET : static_cast<SOCKET>(handle); }
// The failure value is translated explicitly instead of being cast, so a comparison with
// SocketFailure holds whatever the widths of the two handle types.
SocketFd fromNative(SOCKET handle) {
    return handle == INVALID_SOCKET ? SocketFailure : static_cast<SocketFd>(handle);
}

// Both name queries share this path and differ only in the library call that peer selects. The
// result goes through CheckSocketResult before the record is read, because a failed call leaves
// the address zeroed.
SocketAddress nameQuery(TIdStack& stack, SocketFd handle, bool peer) {
    sockaddr_in address{};
    int length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    const int rc = peer ? ws::getpeername(native(handle), raw, &length) : ws::getsockname(native(handle), raw, &length);
    stack.CheckSocketResult(static_cast<std::int32_t>(rc));
    return detail::addressOf(stack, address);
}

}  // namespace

namespace detail {
// Building the stack also starts the socket library, so this can throw
// EIdStackInitializationFailed.
std::unique_ptr<TIdStack> makePlatformStack() { return std::make_unique<TIdStackWindows>(); }

void setStackLastError(std::int32_t errorNumber) { ws::WSASetLastError(errorNumber); }

// Here the reuse-address option would let another program bind the same port and take its
// connections; a listener that closes may bind again at once without it.
bool ReuseAddressWhenOSDependent() { return false; }
}  // namespace detail

// No broken-pipe signal here.
SendFileSignalHold::SendFileSignalHold() = default;
SendFileSignalHold::~SendFileSignalHold() = default;
void HoldSendFileSignalForThread() {}

// A failed start-up leaves the flag clear, so the next construction tries again and
// ShutdownSocketLibrary skips the clean-up.
TIdStackWindows::TIdStackWindows() {
    if (socketLibraryStarted.load()) return;
    WSADATA data{};
    if (StartWinsock(kWinsockVersion, &data) != 0) throw EIdStackInitializationFailed(kWinsockInitializationError);
    socketLibraryStarted.store(true);
}

// The exchange tests and clears the flag in one step, so one successful start-up gets one
// WSACleanup even if this is called twice. The clean-up must come before the unloading because it
// is itself called through the binding.
void ShutdownSocketLibrary() {
    if (socketLibraryStarted.exchange(false)) static_cast<void>(ws::WSACleanup());
    UnloadWinsock();
}

// A failed accept returns a default AcceptedSocket and raises nothing; the reason is left for
// StackLastError. The port arrives in network order: 8080 (0x1F90) reads as 0x901F on a
// little-endian machine until NetToHostShort swaps it back.
AcceptedSocket TIdStackWindows::StackAccept(SocketFd listener) {
    sockaddr_in address{};
    int length = sizeof address;
    const SOCKET accepted = ws::accept(native(listener), reinterpret_cast<sockaddr*>(&address), &length);
    if (accepted == INVALID_SOCKET) return AcceptedSocket{};
    return AcceptedSocket{fromNative(accepted), AddressToText(detail::addressBytes(address.sin_addr)),
                          NetToHostShort(address.sin_port)};
}

// Returns the library's own result, 0 or -1, without raising on a failed bind; the caller has to
// check it.
std::int32_t TIdStackWindows::StackBind(SocketFd handle, int family, const std::string& ip, int port) {
    const sockaddr_in address = detail::addressRecord<sockaddr_in>(*this, family, ip, port);
    return ws::bind(native(handle), reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

std::int32_t TIdStackWindows::StackCloseSocket(SocketFd handle) { return ws::closesocket(native(handle)); }

// On a non-blocking socket a -1 with WSAEWOULDBLOCK means the attempt is still under way;
// StackSelect then shows success in the write list and failure in the error list.
std::int32_t TIdStackWindows::StackConnect(SocketFd handle, int family, const std::string& ip, int port) {
    const sockaddr_in address = detail::addressRecord<sockaddr_in>(*this, family, ip, port);
    return ws::connect(native(handle), reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

std::uint16_t TIdStackWindows::HostToNetShort(std::uint16_t value) { return ws::htons(value); }
std::uint16_t TIdStackWindows::NetToHostShort(std::uint16_t value) { return ws::ntohs(value); }
std::uint32_t TIdStackWindows::HostToNetLong(std::uint32_t value) { return ws::htonl(value); }
std::uint32_t TIdStackWindows::NetToHostLong(std::uint32_t value) { return ws::ntohl(value); }

std::int32_t TIdStackWindows::StackListen(SocketFd handle, int backlog) { return ws::listen(native(handle), backlog); }

std::int32_t TIdStackWindows::StackRecv(SocketFd handle, void* buffer, std::int32_t length, int flags) {
    return ws::recv(native(handle), static_cast<char*>(buffer), std::max<std::int32_t>(length, 0), flags);
}

// Only -1 means failure, since an empty datagram is valid and gives 0. A datagram larger than the
// buffer also fails here, with WSAEMSGSIZE.
ReceivedDatagram TIdStackWindows::StackRecvFrom(SocketFd handle, void* buffer, std::int32_t length, int flags) {
    sockaddr_in address{};
    int addressLength = sizeof address;
    const int n = ws::recvfrom(native(handle), static_cast<char*>(buffer), std::max<std::int32_t>(length, 0), flags,
                               reinterpret_cast<sockaddr*>(&address), &addressLength);
    if (n == SOCKET_ERROR) return ReceivedDatagram{-1, {}, 0};
    return ReceivedDatagram{n, AddressToText(detail::addressBytes(address.sin_addr)), NetToHostShort(address.sin_port)};
}

// The lists are both input and output: on success each holds just its ready handles, so a timeout
// returns 0 and empties them. On failure they keep their contents. A null list is not watched, but
// Windows rejects a call in which no set holds a handle, so this cannot serve as a plain sleep.
std::int32_t TIdStackWindows::StackSelect(std::vector<SocketFd>* readList, std::vector<SocketFd>* writeList,
                                          std::vector<SocketFd>* errorList, std::int32_t timeout) {
    std::vector<SocketFd>* lists[3] = {readList, writeList, errorList};
    // Every list is checked before any set is filled, because the direct writes into fd_array
    // below have no bound of their own.
    for (auto* list : lists) {
        if (list != nullptr && list->size() > static_cast<std::size_t>(SocketSetLimit)) {
            throw EIdStackSetSizeExceeded(kSetSizeExceeded);
        }
    }
    // The sets are filled and read directly: FD_SET and FD_ISSET would call
    // into the library behind the binding's back.
    fd_set sets[3];
    fd_set* present[3] = {nullptr, nullptr, nullptr};
    for (int k = 0; k < 3; ++k) {
        sets[k].fd_count = 0;
        if (lists[k] == nullptr) continue;
        for (const SocketFd handle : *lists[k]) sets[k].fd_array[sets[k].fd_count++] = native(handle);
        present[k] = &sets[k];
    }
    timeval wait{};
    timeval* limit = nullptr;
    if (timeout != TimeoutInfinite) {
        // Negative timeouts other than TimeoutInfinite become 0, a check that returns at once.
        // 2500 ms splits into 2 s and 500000 microseconds; with TimeoutInfinite, limit stays null
        // and the wait has no end.
        const std::int32_t ms = std::max<std::int32_t>(timeout, 0);
        wait.tv_sec = ms / 1000;
        wait.tv_usec = (ms % 1000) * 1000;
        limit = &wait;
    }
    // Windows ignores the first argument. The result counts entries over all three sets, so a
    // socket both readable and writable counts twice.
    const int result = ws::select(0, present[0], present[1], present[2], limit);
    if (result == SOCKET_ERROR) return -1;
    for (int k = 0; k < 3; ++k) {
        if (lists[k] == nullptr) continue;
        lists[k]->clear();
        for (u_int i = 0; i < sets[k].fd_count; ++i) lists[k]->push_back(fromNative(sets[k].fd_array[i]));
    }
    return result;
}

// May send fewer bytes than asked on a non-blocking socket, so the caller must go by the returned
// count.
std::int32_t TIdStackWindows::StackSend(SocketFd handle, const void* buffer, std::int32_t length, int flags) {
    return ws::send(native(handle), static_cast<const char*>(buffer), std::max<std::int32_t>(length, 0), flags);
}

std::int32_t TIdStackWindows::StackSendTo(SocketFd handle, const void* buffer, std::int32_t length, int flags,
                                          const std::string& ip, int port) {
    const sockaddr_in address = detail::addressRecord<sockaddr_in>(*this, kAfInet, ip, port);
    return ws::sendto(native(handle), static_cast<const char*>(buffer), std::max<std::int32_t>(length, 0), flags,
                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

std::int32_t TIdStackWindows::StackSetSockOpt(SocketFd handle, int level, int option, const void* value,
                                              std::int32_t length) {
    return ws::setsockopt(native(handle), level, option, static_cast<const char*>(value), length);
}

SocketFd TIdStackWindows::StackSocket(int family, int type, int protocol) {
    // Not inherited by programs the process starts (the browser, for one),
    // which would otherwise keep the listening port open after the program ends.
    constexpr DWORD kNoHandleInherit = 0x80;  // WSA_FLAG_NO_HANDLE_INHERIT
    SOCKET created = ws::WSASocketGeneric(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | kNoHandleInherit);
    // Only WSAEINVAL leads to a second attempt. If the arguments themselves were invalid, that
    // attempt fails too and SocketFailure is returned.
    if (created == INVALID_SOCKET && ws::WSAGetLastError() == WSAEINVAL) {
        // Systems before Windows 7 SP1 do not know the flag.
        created = ws::WSASocketGeneric(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED);
        if (created != INVALID_SOCKET) {
            ::SetHandleInformation(reinterpret_cast<HANDLE>(created), HANDLE_FLAG_INHERIT, 0);
        }
    }
    return fromNative(created);
}

std::int32_t TIdStackWindows::StackSetBlocking(SocketFd handle, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    return ws::ioctlsocket(native(handle), static_cast<long>(FIONBIO), &nonBlocking);
}

std::int32_t TIdStackWindows::StackShutdown(SocketFd handle, int how) { return ws::shutdown(native(handle), how); }

// A shutdown does not end a receive or accept another thread is blocked in here;
// cancelling the socket's pending calls does.
std::int32_t TIdStackWindows::StackCancelPending(SocketFd handle) {
    return ::CancelIoEx(reinterpret_cast<HANDLE>(native(handle)), nullptr) ? 0 : -1;
}

std::string TIdStackWindows::SocketErrorText(std::int32_t errorNumber) {
    if (errorNumber == kWsaHostNotFound) return Format(kSocketErrorFormat, errorNumber, kHostNotFound);
    return TIdStack::SocketErrorText(errorNumber);
}

// The value belongs to the calling thread and has to be read before its next socket call.
std::int32_t TIdStackWindows::StackLastError() { return ws::WSAGetLastError(); }

SocketAddress TIdStackWindows::StackGetPeerName(SocketFd handle) { return nameQuery(*this, handle, true); }

SocketAddress TIdStackWindows::StackGetSockName(SocketFd handle) { return nameQuery(*this, handle, false); }

// On entry length is the size of the buffer, on success the number of bytes written to it; a
// failed call leaves it unchanged.
std::int32_t TIdStackWindows::StackGetSockOpt(SocketFd handle, int level, int option, void* value,
                                              std::int32_t& length) {
    int nativeLength = std::max<std::int32_t>(length, 0);
    const int result = ws::getsockopt(native(handle), level, option, static_cast<char*>(value), &nativeLength);
    if (result == 0) length = nativeLength;
    return result;
}

// Files are read and sent here: the system's file-transmission call lives outside the
// socket library this stack binds.
bool TIdStackWindows::StackCanSendFile() const { return false; }

// Hands the work to the base class, so a direct call still has an implementation although
// StackCanSendFile answers false.
std::int32_t TIdStackWindows::StackSendFile(SocketFd handle, int fileFd, std::int64_t offset, std::int32_t length) {
    return TIdStack::StackSendFile(handle, fileFd, offset, length);
}

// A receive whose time-out passes leaves the socket in an undefined state here.
bool TIdStackWindows::StackCanTimeRecv() const { return false; }

// A send whose time-out passes leaves the socket in an undefined state as well.
bool TIdStackWindows::StackCanTimeSend() const { return false; }

std::string TIdStackWindows::AddressToText(const Ipv4Address& address) { return DottedText(address); }

void TIdStackWindows::TextToAddress(const std::string& text, Ipv4Address& address) { ParseDottedText(text, address); }

}  // namespace tarvex
