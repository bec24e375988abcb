#pragma once
// The one process-wide wrapper over the operating system's sockets. Every socket
// call of the program goes through SocketStack(); raw operations return the
// system's result and never raise, CheckSocketResult decides what is an error.
// Error numbers are the Windows Sockets numbers on every platform.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "text/StringList.h"

namespace tarvex {

// A socket handle: 32 bits, all bits set is both the invalid handle and the
// failure result of a socket call.
using SocketFd = std::uint32_t;
inline constexpr SocketFd SocketFailure = 0xFFFFFFFFu;

// Wait without limit (timeouts are otherwise milliseconds).
inline constexpr std::int32_t TimeoutInfinite = -2;
// Most handles one select list or socket set holds.
inline constexpr int SocketSetLimit = 64;

// Socket constants in the Windows Sockets numbering; a stack over another
// interface translates them.
inline constexpr int kAfInet = 2;            // IPv4, the only family the stack speaks
inline constexpr int kSockStream = 1;
inline constexpr int kSolSocket = 0xFFFF;    // socket level
inline constexpr int kSoReuseAddr = 4;
inline constexpr int kSoKeepAlive = 8;
inline constexpr int kSoRcvBuf = 0x1002;
inline constexpr int kSoSndBuf = 0x1001;
// A send that moves no byte for this many milliseconds fails (a 32-bit count; 0: no limit).
inline constexpr int kSoSndTimeo = 0x1005;
// A receive that gets no byte for this many milliseconds fails (a 32-bit count; 0: no limit).
inline constexpr int kSoRcvTimeo = 0x1006;
// Read only: the socket's pending error, as a connect made without blocking ended (0: none).
inline constexpr int kSoError = 0x1007;
inline constexpr int kIpProtoTcp = 6;        // TCP level
inline constexpr int kTcpNoDelay = 1;
inline constexpr int kShutdownReceive = 0;
inline constexpr int kShutdownSend = 1;
inline constexpr int kShutdownBoth = 2;

// Windows Sockets error numbers the callers name in their tolerated lists.
// A call ended by cancelling the socket's pending operations (Windows only).
inline constexpr std::int32_t kWsaOperationAborted = 995;
inline constexpr std::int32_t kWsaEIntr = 10004;
inline constexpr std::int32_t kWsaEFault = 10014;
inline constexpr std::int32_t kWsaEMFile = 10024;
inline constexpr std::int32_t kWsaEWouldBlock = 10035;
inline constexpr std::int32_t kWsaEInProgress = 10036;
inline constexpr std::int32_t kWsaENotSock = 10038;
inline constexpr std::int32_t kWsaENoProtoOpt = 10042;
inline constexpr std::int32_t kWsaEAddrInUse = 10048;
inline constexpr std::int32_t kWsaEAddrNotAvail = 10049;
inline constexpr std::int32_t kWsaEConnAborted = 10053;
inline constexpr std::int32_t kWsaEConnReset = 10054;
inline constexpr std::int32_t kWsaENoBufs = 10055;
inline constexpr std::int32_t kWsaENotConn = 10057;
inline constexpr std::int32_t kWsaEShutdown = 10058;
inline constexpr std::int32_t kWsaETimedOut = 10060;
inline constexpr std::int32_t kWsaHostNotFound = 11001;

// An IPv4 address: four bytes in network order.
using Ipv4Address = std::array<std::uint8_t, 4>;

// An address as the name queries return it.
struct SocketAddress {
    int family = 0;
    std::string ip;
    int port = 0;
};

// The result of an accept: the new handle (SocketFailure on failure) and the peer.
struct AcceptedSocket {
    SocketFd handle = SocketFailure;
    std::string ip;
    int port = 0;
};

// The result of a datagram receive.
struct ReceivedDatagram {
    std::int32_t count = -1;
    std::string ip;
    int port = 0;
};

class TIdStack {
public:
    TIdStack();
    virtual ~TIdStack();
    TIdStack(const TIdStack&) = delete;
    TIdStack& operator=(const TIdStack&) = delete;

    // The number recorded by the calling thread's last failed CheckSocketResult.
    [[nodiscard]] std::int32_t LastSocketError() const;

    // Operations in their slot order.
    // This host's addresses into the list: the same on every system, over StackHostAddresses.
    virtual void FillLocalAddresses();
    virtual std::string StackLocalAddress();
    virtual const TStrings& StackLocalAddresses();
    virtual AcceptedSocket StackAccept(SocketFd listener) = 0;
    virtual std::int32_t StackBind(SocketFd handle, int family, const std::string& ip, int port) = 0;
    virtual std::int32_t StackCloseSocket(SocketFd handle) = 0;
    virtual std::int32_t StackConnect(SocketFd handle, int family, const std::string& ip, int port) = 0;
    virtual std::string StackHostByName(const std::string& name) = 0;
    // The IPv4 addresses a host name is known by (none when it is known by another family);
    // raises as StackHostByName when the name cannot be looked up.
    virtual std::vector<Ipv4Address> StackHostAddresses(const std::string& name) = 0;
    virtual std::string StackHostName() = 0;
    virtual std::string StackHostByAddress(const std::string& ip) = 0;
    virtual int StackServiceByName(const std::string& service) = 0;
    // A new list: the service's name followed by its aliases; empty when none.
    virtual TStringList StackServiceByPort(int port) = 0;
    virtual std::uint16_t HostToNetShort(std::uint16_t value) = 0;
    virtual std::int32_t StackListen(SocketFd handle, int backlog) = 0;
    virtual std::uint16_t NetToHostShort(std::uint16_t value) = 0;
    virtual std::uint32_t HostToNetLong(std::uint32_t value) = 0;
    virtual std::uint32_t NetToHostLong(std::uint32_t value) = 0;
    // 0: the peer closed; -1: failure.
    virtual std::int32_t StackRecv(SocketFd handle, void* buffer, std::int32_t length, int flags) = 0;
    virtual ReceivedDatagram StackRecvFrom(SocketFd handle, void* buffer, std::int32_t length, int flags) = 0;
    // Each present list is replaced by its ready handles; over SocketSetLimit
    // handles in a list raises EIdStackSetSizeExceeded before waiting. Returns the
    // ready count, 0 on timeout, -1 on failure.
    virtual std::int32_t StackSelect(std::vector<SocketFd>* readList, std::vector<SocketFd>* writeList,
                                     std::vector<SocketFd>* errorList, std::int32_t timeout) = 0;
    virtual std::int32_t StackSend(SocketFd handle, const void* buffer, std::int32_t length, int flags) = 0;
    virtual std::int32_t StackSendTo(SocketFd handle, const void* buffer, std::int32_t length, int flags,
                                     const std::string& ip, int port) = 0;
    virtual std::int32_t StackSetSockOpt(SocketFd handle, int level, int option, const void* value,
                                         std::int32_t length) = 0;
    virtual SocketFd StackSocket(int family, int type, int protocol) = 0;
    // Whether calls on the socket wait (as a new socket does) or fail with kWsaEWouldBlock
    // (a connect: kWsaEInProgress or kWsaEWouldBlock, then ends in the background).
    virtual std::int32_t StackSetBlocking(SocketFd handle, bool blocking) = 0;
    virtual std::int32_t StackShutdown(SocketFd handle, int how) = 0;
    // Ends the calls other threads are blocked in on the socket, after a shutdown of both
    // directions; the handle stays valid until its holder closes it.
    virtual std::int32_t StackCancelPending(SocketFd handle) = 0;
    virtual std::string SocketErrorText(std::int32_t errorNumber);
    // The calling thread's last socket error.
    virtual std::int32_t StackLastError() = 0;
    virtual SocketAddress StackGetPeerName(SocketFd handle) = 0;
    virtual SocketAddress StackGetSockName(SocketFd handle) = 0;
    // length: room in value on entry, bytes written on return.
    virtual std::int32_t StackGetSockOpt(SocketFd handle, int level, int option, void* value,
                                         std::int32_t& length) = 0;
    virtual std::string AddressToText(const Ipv4Address& address) = 0;
    virtual void TextToAddress(const std::string& text, Ipv4Address& address) = 0;

    // Sending straight from an open file, the one way a file leaves without being read
    // through the program, where the system can: StackSendFile moves up
    // to length bytes of the file from offset on to the socket without reading them
    // through the program, and returns the count sent, 0 when the file has no bytes at
    // offset, -1 on failure (StackLastError, numbered as for a send). The file's own
    // position is neither used nor moved. Where StackCanSendFile is false (the default),
    // callers read and send instead and StackSendFile only fails.
    [[nodiscard]] virtual bool StackCanSendFile() const { return false; }
    virtual std::int32_t StackSendFile(SocketFd handle, int fileFd, std::int64_t offset, std::int32_t length);

    // A receive bounded by the socket's own receive time-out (kSoRcvTimeo), where the
    // system keeps the socket usable after the time passes: StackRecv then fails with
    // kWsaEWouldBlock and may be called again. Where StackCanTimeRecv is false (the
    // default), a lapsed receive time-out may leave the socket unusable, and callers wait
    // with StackSelect before receiving instead.
    [[nodiscard]] virtual bool StackCanTimeRecv() const { return false; }
    // The same for sends and the send time-out (kSoSndTimeo): a send or StackSendFile
    // whose time passes fails with kWsaEWouldBlock, the socket usable, and may be called
    // again. Where false (the default), one lapsed send time-out ends the connection.
    [[nodiscard]] virtual bool StackCanTimeSend() const { return false; }

    // False when result is not a failure. Otherwise records StackLastError as
    // LastSocketError and returns true when it is tolerated, else raises EIdSocketError.
    bool CheckSocketResult(std::int32_t result, std::initializer_list<std::int32_t> tolerated = {});
    bool CheckSocketResult(SocketFd result, std::initializer_list<std::int32_t> tolerated = {});
    [[noreturn]] void ReportSocketError(std::int32_t errorNumber);
    // A socket of the IPv4 family; raises EIdInvalidSocket when refused.
    SocketFd NewSocketHandle(int socketType, int protocol);
    std::string LookupHost(const std::string& host);
    // The list FillLocalAddresses fills (created empty on first use).
    [[nodiscard]] TStringList& LocalAddressList();
    [[nodiscard]] static bool IsIPv4Text(const std::string& text);
    Ipv4Address TextToAddress(const std::string& text);

protected:
    // Lets a stack record the number its own checks raise with.
    static void setLastSocketError(std::int32_t errorNumber);
    // The dotted text of an address and back (each stack's AddressToText and
    // TextToAddress): pieces cut at ".", each converted and kept to its low 8 bits.
    static std::string DottedText(const Ipv4Address& address);
    static void ParseDottedText(const std::string& text, Ipv4Address& address);

private:
    // This host's addresses; filled by FillLocalAddresses.
    std::unique_ptr<TStringList> localAddressList_;
};

// An abstract set of socket handles.
class TIdSocketList {
public:
    virtual ~TIdSocketList() = default;
    virtual SocketFd SocketAt(int index) const = 0;
    virtual void AddSocket(SocketFd handle) = 0;
    virtual void RemoveSocket(SocketFd handle) = 0;
    [[nodiscard]] virtual int SocketCount() const = 0;
};

// A socket set in the select-set layout: a count and room for SocketSetLimit
// handles. Nothing in the program creates one; waits use StackSelect with lists.
class TIdSocketListWindows final : public TIdSocketList {
public:
    SocketFd SocketAt(int index) const override;
    void AddSocket(SocketFd handle) override;
    void RemoveSocket(SocketFd handle) override;
    [[nodiscard]] int SocketCount() const override { return static_cast<int>(count_); }

private:
    std::uint32_t count_ = 0;
    std::array<SocketFd, SocketSetLimit> handles_{};
};

// Process-wide state. StackLock guards SocketStack's creation and release and
// the component count; everything else reads SocketStack() without it, which is
// safe while the calling component keeps the stack alive.
std::mutex& StackLock();
[[nodiscard]] TIdStack* SocketStack();
[[nodiscard]] std::int32_t ComponentInstanceCount();

// How the stack is made (the platform's stack unless replaced, for tests).
using SocketStackFactory = std::function<std::unique_ptr<TIdStack>()>;
void SetSocketStackClass(SocketStackFactory factory);
[[nodiscard]] std::unique_ptr<TIdStack> CreateSocketStack();

// Counting a component in and out (TIdComponent's construction and destruction):
// the first count creates the stack, the last frees it. A failed creation leaves
// the count unchanged and raises.
void AcquireSocketStack();
void ReleaseSocketStack() noexcept;

// Held by a caller around a run of StackSendFile calls on its thread. POSIX sendfile
// has no MSG_NOSIGNAL, so each call holds the broken-pipe signal back by itself; under a
// hold that is done once for the whole run, and a signal a call raised is taken away at
// the end. Nothing on systems without the signal.
class SendFileSignalHold {
public:
    SendFileSignalHold();
    ~SendFileSignalHold();
    SendFileSignalHold(const SendFileSignalHold&) = delete;
    SendFileSignalHold& operator=(const SendFileSignalHold&) = delete;
};
// Holds the broken-pipe signal back for the rest of the calling thread's life (a thread
// that serves connections): the holds above then change no signal mask, and only take
// away a signal a call may have raised. Once per thread; later calls do nothing.
void HoldSendFileSignalForThread();

// Program end: on Windows the library's clean-up once when its start-up succeeded, then
// unloading; nothing on POSIX systems, where the sockets are linked directly.
void ShutdownSocketLibrary();

// Each of these is defined by the platform's stack unit (IdStackPosix.cpp, IdStackWindows.cpp).
namespace detail {
// The platform's stack.
std::unique_ptr<TIdStack> makePlatformStack();
// Records a failure for the calling thread as StackLastError reports it (a wait that
// lapsed, a connect's pending error; tests' stand-ins).
void setStackLastError(std::int32_t errorNumber);
// Whether the platform's own choice (rsOSDependent) sets the reuse-address option on
// listening sockets.
[[nodiscard]] bool ReuseAddressWhenOSDependent();
}  // namespace detail

}  // namespace tarvex
