#include "stack/IdStackPosix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/sendfile.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "errors/IdException.h"
#include "stack/SocketAddressRecord.h"
#include "errors/IdResourceStrings.h"
#include "text/IdGlobal.h"
#include "text/RunTime.h"

namespace tarvex {

namespace {

// The calling thread's last socket error, recorded at the failing call itself
// (errno may change before the caller checks).
thread_local std::int32_t stackLastError = 0;

// Call this directly after the failing system call, before anything else can change errno. The -1
// lets a caller record and return the failure in one statement.
std::int32_t failWithErrno() {
    stackLastError = detail::winsockErrorFromErrno(errno);
    return -1;
}

// SocketFailure becomes -1, which the system refuses as a bad descriptor, so an invalid handle
// ends up as error 10038.
int nativeFd(SocketFd handle) { return static_cast<int>(handle); }

// A negative length converted to size_t would become a huge count; here -1 becomes 0, and the call
// moves no bytes.
std::int32_t clampLength(std::int32_t length) { return std::max<std::int32_t>(length, 0); }

// The native level and option for the stack's (Windows Sockets) numbers.
bool nativeOption(int level, int option, int& nativeLevel, int& nativeOptionName) {
    struct OptionMapping {
        int level, option, nativeLevel, nativeOption;
    };
    static constexpr OptionMapping kOptions[] = {
        {kSolSocket, kSoReuseAddr, SOL_SOCKET, SO_REUSEADDR},
        {kSolSocket, kSoKeepAlive, SOL_SOCKET, SO_KEEPALIVE},
        {kSolSocket, kSoSndBuf, SOL_SOCKET, SO_SNDBUF},
        {kSolSocket, kSoRcvBuf, SOL_SOCKET, SO_RCVBUF},
        {kSolSocket, kSoSndTimeo, SOL_SOCKET, SO_SNDTIMEO},
        {kSolSocket, kSoRcvTimeo, SOL_SOCKET, SO_RCVTIMEO},
        {kSolSocket, kSoError, SOL_SOCKET, SO_ERROR},
        {kIpProtoTcp, kTcpNoDelay, IPPROTO_TCP, TCP_NODELAY},
    };
    for (const auto& row : kOptions) {
        if (row.level == level && row.option == option) {
            nativeLevel = row.nativeLevel;
            nativeOptionName = row.nativeOption;
            return true;
        }
    }
    return false;
}

// The reentrant host lookups fill a caller's buffer; grow it while it is too small.
template <class Lookup>
hostent* lookupHost(hostent& entry, std::vector<char>& buffer, Lookup&& lookup) {
    // The entry's pointers lead into this buffer, so the caller must keep the buffer alive and
    // unresized for as long as it reads the result.
    buffer.resize(1024);
    for (;;) {
        hostent* result = nullptr;
        int hostError = 0;
        const int rc = lookup(&entry, buffer.data(), buffer.size(), &result, &hostError);
        // The size doubles from 1024 up to 1048576 bytes; a lookup that still does not fit is then
        // treated as a failure, so the loop always ends.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc == 0 && result != nullptr) return result;
        // A failure can be reported in two ways: as an errno in rc, or as a host error. rc is used
        // when it is a real errno and no host error was given. Otherwise the host error decides,
        // and a value not in its table becomes 11001.
        stackLastError = rc != 0 && rc != ERANGE && hostError == 0 ? detail::winsockErrorFromErrno(rc)
                                                                  : detail::winsockErrorFromHostError(hostError);
        return nullptr;
    }
}

// Grows its buffer as lookupHost does, and the result points into that buffer in the same way. No
// error number is recorded: an unknown service and a failed lookup both give null.
servent* lookupService(servent& entry, std::vector<char>& buffer,
                       const std::function<int(servent*, char*, std::size_t, servent**)>& lookup) {
    buffer.resize(1024);
    for (;;) {
        servent* result = nullptr;
        const int rc = lookup(&entry, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return rc == 0 ? result : nullptr;
    }
}

SocketAddress nameQuery(TIdStack& stack, SocketFd handle, bool peer) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    const int rc = peer ? ::getpeername(nativeFd(handle), raw, &length) : ::getsockname(nativeFd(handle), raw, &length);
    if (rc != 0) failWithErrno();
    // Raises on failure with the number just recorded, as nothing is tolerated, so the return
    // below is reached only with a filled address.
    stack.CheckSocketResult(rc == 0 ? std::int32_t{0} : std::int32_t{-1});
    return detail::addressOf(stack, address);
}

}  // namespace

namespace detail {

// Gives code outside this unit a way to write the thread's error number, which is otherwise hidden
// in the unnamed namespace.
void setStackLastError(std::int32_t errorNumber) { stackLastError = errorNumber; }

std::unique_ptr<TIdStack> makePlatformStack() { return std::make_unique<TIdStackPosix>(); }

// Here the reuse-address option only lets a new listener bind while connections of an
// earlier run wait out their close (TIME_WAIT); it never lets two listeners share a port.
// Without it the program could not start again for a minute after serving.
bool ReuseAddressWhenOSDependent() { return true; }

}  // namespace detail

// The sockets are linked directly: no library to clean up or unload.
void ShutdownSocketLibrary() {}

// For operations that have no failure result to return. The number must already be in
// stackLastError when this is called.
void TIdStackPosix::raiseLastError() {
    // What CheckSocketResult does for a failure it does not tolerate.
    setLastSocketError(stackLastError);
    ReportSocketError(stackLastError);
}

AcceptedSocket TIdStackPosix::StackAccept(SocketFd listener) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // The close-on-exec flag is set by the accept itself, leaving no moment in which a program
    // started by another thread could inherit the connection.
    const int fd = ::accept4(nativeFd(listener), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (fd < 0) {
        failWithErrno();
        return AcceptedSocket{};
    }
    // The port arrives in network order: the bytes 0x1F 0x90 become 8080.
    return AcceptedSocket{static_cast<SocketFd>(fd), AddressToText(detail::addressBytes(address.sin_addr)), ntohs(address.sin_port)};
}

std::int32_t TIdStackPosix::StackBind(SocketFd handle, int family, const std::string& ip, int port) {
    const sockaddr_in address = detail::addressRecord<sockaddr_in>(*this, family, ip, port);
    if (::bind(nativeFd(handle), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return failWithErrno();
    return 0;
}

std::int32_t TIdStackPosix::StackCloseSocket(SocketFd handle) {
    // Never retried: the descriptor is gone even when close reports an error.
    if (::close(nativeFd(handle)) != 0) return failWithErrno();
    return 0;
}

std::int32_t TIdStackPosix::StackConnect(SocketFd handle, int family, const std::string& ip, int port) {
    const sockaddr_in address = detail::addressRecord<sockaddr_in>(*this, family, ip, port);
    if (::connect(nativeFd(handle), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return failWithErrno();
    }
    return 0;
}

// Returns the first IPv4 address found and raises when there is none; unlike the raw socket calls
// it has no failure value.
std::string TIdStackPosix::StackHostByName(const std::string& name) {
    hostent entry{};
    std::vector<char> buffer;
    hostent* found = lookupHost(entry, buffer, [&](hostent* e, char* b, std::size_t n, hostent** r, int* h) {
        return ::gethostbyname_r(name.c_str(), e, b, n, r, h);
    });
    if (found == nullptr || found->h_addrtype != AF_INET || found->h_addr_list[0] == nullptr) {
        // Here the lookup itself succeeded without a usable address, so it recorded no number.
        // Without this line the exception would carry whatever an earlier failure left behind.
        if (found != nullptr) stackLastError = kWsaHostNotFound;
        raiseLastError();
    }
    in_addr value{};
    std::memcpy(&value, found->h_addr_list[0], sizeof value);
    return AddressToText(detail::addressBytes(value));
}

std::vector<Ipv4Address> TIdStackPosix::StackHostAddresses(const std::string& name) {
    hostent entry{};
    std::vector<char> buffer;
    hostent* found = lookupHost(entry, buffer, [&](hostent* e, char* b, std::size_t n, hostent** r, int* h) {
        return ::gethostbyname_r(name.c_str(), e, b, n, r, h);
    });
    if (found == nullptr) raiseLastError();
    return detail::hostAddresses<in_addr>(*found, AF_INET);
}

std::string TIdStackPosix::StackHostName() {
    char name[251] = {};
    // The array has one zeroed byte more than the length passed, so the text is terminated even if
    // the system cuts a long name without ending it. Failure gives an empty string and records no
    // error.
    if (::gethostname(name, 250) != 0) return std::string();
    return std::string(name);
}

std::string TIdStackPosix::StackHostByAddress(const std::string& ip) {
    in_addr value{};
    // inet_addr already gives network order, which the lookup expects, so nothing is swapped here.
    value.s_addr = ::inet_addr(ip.c_str());
    hostent entry{};
    std::vector<char> buffer;
    hostent* found = lookupHost(entry, buffer, [&](hostent* e, char* b, std::size_t n, hostent** r, int* h) {
        return ::gethostbyaddr_r(&value, sizeof value, AF_INET, e, b, n, r, h);
    });
    if (found == nullptr) raiseLastError();
    // h_name points into the local buffer, so it is copied out before the buffer goes.
    return std::string(found->h_name);
}

int TIdStackPosix::StackServiceByName(const std::string& service) {
    servent entry{};
    std::vector<char> buffer;
    servent* found = lookupService(entry, buffer, [&](servent* e, char* b, std::size_t n, servent** r) {
        // The null protocol accepts an entry for TCP or UDP alike.
        return ::getservbyname_r(service.c_str(), nullptr, e, b, n, r);
    });
    // s_port is an int carrying a 16-bit port in network order, so it is narrowed before the swap.
    // On a little-endian machine port 80 is stored as 20480 and comes back as 80.
    if (found != nullptr) return ntohs(static_cast<std::uint16_t>(found->s_port));
    // Numbers are tried only after the name lookup fails, so "8080" works without a service entry.
    // Text that is neither raises.
    if (const auto number = TryStrToInt(service)) return *number;
    throw EIdInvalidServiceName(Format(kInvalidServiceName, service));
}

TStringList TIdStackPosix::StackServiceByPort(int port) {
    TStringList names;
    servent entry{};
    std::vector<char> buffer;
    servent* found = lookupService(entry, buffer, [&](servent* e, char* b, std::size_t n, servent** r) {
        return ::getservbyport_r(htons(static_cast<std::uint16_t>(port)), nullptr, e, b, n, r);
    });
    // A failed lookup gives the empty list (the caller owns it either way).
    if (found == nullptr) return names;
    // The names are copied into the list while the buffer they point into is still alive; the
    // official name has to come first, then the aliases up to the null pointer.
    names.Add(found->s_name);
    for (char** alias = found->s_aliases; alias != nullptr && *alias != nullptr; ++alias) names.Add(*alias);
    return names;
}

std::uint16_t TIdStackPosix::HostToNetShort(std::uint16_t value) { return htons(value); }
std::uint16_t TIdStackPosix::NetToHostShort(std::uint16_t value) { return ntohs(value); }
std::uint32_t TIdStackPosix::HostToNetLong(std::uint32_t value) { return htonl(value); }
std::uint32_t TIdStackPosix::NetToHostLong(std::uint32_t value) { return ntohl(value); }

std::int32_t TIdStackPosix::StackListen(SocketFd handle, int backlog) {
    if (::listen(nativeFd(handle), backlog) != 0) return failWithErrno();
    return 0;
}

// May return fewer bytes than asked for. A length of zero or less also gives 0, so 0 means a
// closed peer only when length was positive. A call interrupted by a signal is not retried; the
// caller sees 10004.
std::int32_t TIdStackPosix::StackRecv(SocketFd handle, void* buffer, std::int32_t length, int flags) {
    const ssize_t n = ::recv(nativeFd(handle), buffer, static_cast<std::size_t>(clampLength(length)), flags);
    if (n < 0) return failWithErrno();
    return static_cast<std::int32_t>(n);
}

// A count of 0 is a valid empty datagram here, not a closed peer. A datagram longer than length is
// cut, and its remainder is lost.
ReceivedDatagram TIdStackPosix::StackRecvFrom(SocketFd handle, void* buffer, std::int32_t length, int flags) {
    sockaddr_in address{};
    socklen_t addressLength = sizeof address;
    const ssize_t n = ::recvfrom(nativeFd(handle), buffer, static_cast<std::size_t>(clampLength(length)), flags,
                                 reinterpret_cast<sockaddr*>(&address), &addressLength);
    if (n < 0) return ReceivedDatagram{failWithErrno(), {}, 0};
    return ReceivedDatagram{static_cast<std::int32_t>(n), AddressToText(detail::addressBytes(address.sin_addr)),
                            ntohs(address.sin_port)};
}

// Uses poll, so descriptor values are not bound by the size of an fd_set. On timeout the present
// lists come back empty; on failure they are left as they were.
std::int32_t TIdStackPosix::StackSelect(std::vector<SocketFd>* readList, std::vector<SocketFd>* writeList,
                                        std::vector<SocketFd>* errorList, std::int32_t timeout) {
    std::vector<SocketFd>* lists[3] = {readList, writeList, errorList};
    for (auto* list : lists) {
        if (list != nullptr && list->size() > static_cast<std::size_t>(SocketSetLimit)) {
            throw EIdStackSetSizeExceeded(kSetSizeExceeded);
        }
    }
    // One poll entry per handle and list, in list order: a fixed local record.
    constexpr short kWanted[3] = {POLLIN, POLLOUT, POLLPRI};
    // Follows what select reports on Linux: a hang-up or error makes a handle readable and an
    // error makes it writable, so the caller's next receive or send meets the condition. The third
    // list reports only urgent data.
    constexpr short kReady[3] = {POLLIN | POLLHUP | POLLERR, POLLOUT | POLLERR, POLLPRI};
    // Room for three full lists, 3 * 64 = 192 entries; the size check above is what keeps the fill
    // loop within it.
    pollfd entries[3 * SocketSetLimit];
    nfds_t count = 0;
    for (int k = 0; k < 3; ++k) {
        if (lists[k] == nullptr) continue;
        for (const SocketFd handle : *lists[k]) {
            if (handle == SocketFailure) {
                // As a select set would: an invalid handle is not a socket.
                stackLastError = kWsaENotSock;
                return -1;
            }
            entries[count++] = pollfd{nativeFd(handle), kWanted[k], 0};
        }
    }
    // poll waits forever on -1, so TimeoutInfinite (-2) is turned into that. Other negative
    // timeouts, -1 among them, become 0 and return at once.
    const int waitMs = timeout == TimeoutInfinite ? -1 : std::max<std::int32_t>(timeout, 0);
    const int rc = ::poll(entries, count, waitMs);
    if (rc < 0) return failWithErrno();
    for (nfds_t i = 0; i < count; ++i) {
        // poll reports a closed descriptor in its own entry and still succeeds, while a select
        // fails as a whole. This pass comes before the lists are rewritten, so they stay intact on
        // that failure.
        if ((entries[i].revents & POLLNVAL) != 0) {
            stackLastError = kWsaENotSock;
            return -1;
        }
    }
    std::int32_t ready = 0;
    // Runs on across the lists and must step exactly as the fill loop did, skipping the same null
    // lists, or results would be credited to the wrong handles.
    nfds_t index = 0;
    for (int k = 0; k < 3; ++k) {
        if (lists[k] == nullptr) continue;
        auto& list = *lists[k];
        const std::size_t n = list.size();
        std::size_t kept = 0;
        for (std::size_t j = 0; j < n; ++j, ++index) {
            // Compacts in place, which works because kept never passes j. With 4, 5, 6 in the list
            // and 5 and 6 ready, the list becomes 5, 6 in the same order.
            if ((entries[index].revents & kReady[k]) != 0) list[kept++] = list[j];
        }
        list.resize(kept);
        // A handle ready in two lists counts twice, which is why poll's own result is not used.
        ready += static_cast<std::int32_t>(kept);
    }
    return ready;
}

// MSG_NOSIGNAL makes a send to a peer that has gone fail with EPIPE, seen by callers as 10058,
// instead of raising SIGPIPE. Fewer bytes than length may be sent, so callers go on from the
// returned count.
std::int32_t TIdStackPosix::StackSend(SocketFd handle, const void* buffer, std::int32_t length, int flags) {
    const ssize_t n =
        ::send(nativeFd(handle), buffer, static_cast<std::size_t>(clampLength(length)), flags | MSG_NOSIGNAL);
    if (n < 0) return failWithErrno();
    return static_cast<std::int32_t>(n);
}

std::int32_t TIdStackPosix::StackSendTo(SocketFd handle, const void* buffer, std::int32_t length, int flags,
                                        const std::string& ip, int port) {
    const sockaddr_in address = detail::addressRecord<sockaddr_in>(*this, kAfInet, ip, port);
    const ssize_t n = ::sendto(nativeFd(handle), buffer, static_cast<std::size_t>(clampLength(length)),
                               flags | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (n < 0) return failWithErrno();
    return static_cast<std::int32_t>(n);
}

std::int32_t TIdStackPosix::StackSetSockOpt(SocketFd handle, int level, int option, const void* value,
                                            std::int32_t length) {
    int nativeLevel = 0;
    int nativeName = 0;
    if (!nativeOption(level, option, nativeLevel, nativeName)) {
        stackLastError = kWsaENoProtoOpt;
        return -1;
    }
    if (level == kSolSocket && (option == kSoSndTimeo || option == kSoRcvTimeo)) {
        // Given as a count of milliseconds, as Windows takes it; here a time value.
        std::int32_t ms = 0;
        if (value == nullptr || length < static_cast<std::int32_t>(sizeof ms)) {
            stackLastError = kWsaEFault;
            return -1;
        }
        std::memcpy(&ms, value, sizeof ms);
        const timeval limit{ms / 1000, static_cast<suseconds_t>(ms % 1000) * 1000};
        if (::setsockopt(nativeFd(handle), nativeLevel, nativeName, &limit, sizeof limit) != 0) {
            return failWithErrno();
        }
        return 0;
    }
    if (::setsockopt(nativeFd(handle), nativeLevel, nativeName, value, static_cast<socklen_t>(clampLength(length))) !=
        0) {
        return failWithErrno();
    }
    return 0;
}

SocketFd TIdStackPosix::StackSocket(int family, int type, int protocol) {
    // Family and type go through untranslated, unlike the socket options, so this relies on the
    // native constants having the same values as kAfInet and kSockStream.
    const int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        failWithErrno();
        return SocketFailure;
    }
    return static_cast<SocketFd>(fd);
}

std::int32_t TIdStackPosix::StackSetBlocking(SocketFd handle, bool blocking) {
    const int flags = ::fcntl(nativeFd(handle), F_GETFL);
    if (flags < 0) return failWithErrno();
    const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    if (wanted != flags && ::fcntl(nativeFd(handle), F_SETFL, wanted) != 0) return failWithErrno();
    return 0;
}

std::int32_t TIdStackPosix::StackShutdown(SocketFd handle, int how) {
    // The kShutdown values 0, 1 and 2 match SHUT_RD, SHUT_WR and SHUT_RDWR, so no translation is
    // needed.
    if (::shutdown(nativeFd(handle), how) != 0) return failWithErrno();
    return 0;
}

// The shutdown itself has already ended every call blocked on the socket.
std::int32_t TIdStackPosix::StackCancelPending(SocketFd /*handle*/) { return 0; }

// ReportSocketError calls this through the virtual slot, so exceptions raised for failed lookups
// carry this text too.
std::string TIdStackPosix::SocketErrorText(std::int32_t errorNumber) {
    // Lookups report a missing host under 11001, as the Windows stack does.
    if (errorNumber == kWsaHostNotFound) return Format(kSocketErrorFormat, errorNumber, kHostNotFound);
    return TIdStack::SocketErrorText(errorNumber);
}

// Successful calls do not reset the number, so it is meaningful only straight after a failure on
// the same thread.
std::int32_t TIdStackPosix::StackLastError() { return stackLastError; }

bool TIdStackPosix::StackCanTimeRecv() const { return true; }

bool TIdStackPosix::StackCanTimeSend() const { return true; }

SocketAddress TIdStackPosix::StackGetPeerName(SocketFd handle) { return nameQuery(*this, handle, true); }

SocketAddress TIdStackPosix::StackGetSockName(SocketFd handle) { return nameQuery(*this, handle, false); }

std::int32_t TIdStackPosix::StackGetSockOpt(SocketFd handle, int level, int option, void* value,
                                            std::int32_t& length) {
    int nativeLevel = 0;
    int nativeName = 0;
    if (!nativeOption(level, option, nativeLevel, nativeName)) {
        stackLastError = kWsaENoProtoOpt;
        return -1;
    }
    socklen_t nativeLength = static_cast<socklen_t>(clampLength(length));
    if (::getsockopt(nativeFd(handle), nativeLevel, nativeName, value, &nativeLength) != 0) return failWithErrno();
    length = static_cast<std::int32_t>(nativeLength);
    if (level == kSolSocket && option == kSoError && length == static_cast<std::int32_t>(sizeof(int))) {
        // An errno value here; the callers know the Windows Sockets numbers.
        int pending = 0;
        std::memcpy(&pending, value, sizeof pending);
        pending = pending == 0 ? 0 : detail::winsockErrorFromErrno(pending);
        std::memcpy(value, &pending, sizeof pending);
    }
    return 0;
}

std::string TIdStackPosix::AddressToText(const Ipv4Address& address) { return DottedText(address); }

void TIdStackPosix::TextToAddress(const std::string& text, Ipv4Address& address) { ParseDottedText(text, address); }

namespace {

// The broken-pipe hold of the calling thread: how many SendFileSignalHold objects are
// alive, the mask to go back to, and whether a call may have raised the signal (it was
// not pending when the hold began).
struct PipeSignalHold {
    int depth = 0;
    // Held back for the thread's life (HoldSendFileSignalForThread).
    bool forLife = false;
    bool wasPending = false;
    bool mayBeRaised = false;
    // Filled only when the outermost hold found no pending signal, and read only in that case.
    sigset_t previous{};
};
thread_local PipeSignalHold pipeHold;

sigset_t pipeSignalOnly() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

// A failed query counts as not pending.
bool pipeSignalPending() {
    sigset_t pending;
    sigemptyset(&pending);
    return ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

// Begins holding the signal back; a SIGPIPE already pending (the thread blocks it
// itself) is left alone: nothing here can add a second one.
void beginPipeHold() {
    if (pipeHold.depth++ > 0) return;
    if (pipeHold.forLife) {
        pipeHold.mayBeRaised = false;
        return;
    }
    pipeHold.wasPending = pipeSignalPending();
    pipeHold.mayBeRaised = false;
    if (!pipeHold.wasPending) {
        const sigset_t pipeOnly = pipeSignalOnly();
        ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &pipeHold.previous);
    }
}

void takeRaisedPipeSignal() {
    if (pipeHold.mayBeRaised && pipeSignalPending()) {
        const sigset_t pipeOnly = pipeSignalOnly();
        const timespec noWait{};
        while (::sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
}

void endPipeHold() {
    if (--pipeHold.depth > 0) return;
    const int savedErrno = errno;
    if (pipeHold.forLife) {
        takeRaisedPipeSignal();
    } else if (!pipeHold.wasPending) {
        takeRaisedPipeSignal();
        ::pthread_sigmask(SIG_SETMASK, &pipeHold.previous, nullptr);
    }
    errno = savedErrno;
}

}  // namespace

SendFileSignalHold::SendFileSignalHold() { beginPipeHold(); }

void HoldSendFileSignalForThread() {
    // Not while a hold is open (it restores the mask it found), nor over a signal the
    // thread already has pending: that one is not this program's to take away.
    if (pipeHold.forLife || pipeHold.depth > 0 || pipeSignalPending()) return;
    const sigset_t pipeOnly = pipeSignalOnly();
    if (::pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr) == 0) pipeHold.forLife = true;
}
SendFileSignalHold::~SendFileSignalHold() { endPipeHold(); }

#if defined(__linux__)
bool TIdStackPosix::StackCanSendFile() const { return true; }

std::int32_t TIdStackPosix::StackSendFile(SocketFd handle, int fileFd, std::int64_t offset, std::int32_t length) {
    // A peer that has gone would raise SIGPIPE and end the process: the signal is held
    // back for this thread during the call (or the caller's whole run) and taken away
    // again, so the failure is reported as EPIPE like a send's.
    const SendFileSignalHold hold;
    // The offset is passed by address, so the file's own position stays where it is.
    off_t at = static_cast<off_t>(offset);
    const ssize_t n = ::sendfile(nativeFd(handle), fileFd, &at, static_cast<std::size_t>(clampLength(length)));
    // Kept at once so that both the signal test and failWithErrno see sendfile's own error. With
    // length 65536, a result of 4096 sets the flag and a full 65536 does not. Reaching the end of
    // the file sets it too, which costs just one pending check when the hold ends.
    const int error = errno;
    // A call cut short may have met the gone peer after sending part: the signal is then
    // raised although the count is no failure.
    if (n < 0 ? error == EPIPE : n < static_cast<ssize_t>(clampLength(length))) pipeHold.mayBeRaised = true;
    if (n < 0) {
        errno = error;
        return failWithErrno();
    }
    return static_cast<std::int32_t>(n);
}
#else
bool TIdStackPosix::StackCanSendFile() const { return false; }

// Without Linux's sendfile the base version answers with a plain -1, in keeping with
// StackCanSendFile above.
std::int32_t TIdStackPosix::StackSendFile(SocketFd handle, int fileFd, std::int64_t offset, std::int32_t length) {
    return TIdStack::StackSendFile(handle, fileFd, offset, length);
}
#endif

}  // namespace tarvex
