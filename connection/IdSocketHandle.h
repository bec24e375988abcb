#pragma once
// One operating-system socket with its local and remote addresses: a server
// binding (address to listen on, then the listening socket) or the socket of
// one connection.
//
// Closing from another thread: the server's shutdown releases sockets that a
// listener or peer thread may be waiting on. The handle is swapped to
// SocketFailure at once (so no thread starts a new call on it); a thread inside
// a call is woken by a shutdown of both directions, and the descriptor is closed
// only when no call uses it any more, so its number is never reused under a
// thread that still holds it.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "stack/IdStack.h"

namespace tarvex {

class TIdSocketHandles;

class TIdSocketHandle {
public:
    TIdSocketHandle();
    // An item of a collection: Port starts at the collection's BindingDefaultPort.
    explicit TIdSocketHandle(const TIdSocketHandles* collection);
    virtual ~TIdSocketHandle();
    TIdSocketHandle(const TIdSocketHandle&) = delete;
    TIdSocketHandle& operator=(const TIdSocketHandle&) = delete;

    // Copies IP, Port, RemoteAddress and RemotePort (not the range, not the socket).
    void Assign(const TIdSocketHandle& source);

    // Shuts the socket down for sending and closes it; a second call does nothing.
    // Safe to call from a thread other than the one using the socket.
    virtual void ReleaseSocket(bool resetLocal = true);
    // Client side: connects to RemoteAddress:RemotePort; 0, or -1 on failure.
    virtual std::int32_t ConnectTo(int family = kAfInet);
    // The same connect, bounded by its own time on every system: made without blocking,
    // then waited for at most ms. 0, or -1 on failure (a lapsed wait: kWsaETimedOut as
    // the stack's last error). The socket waits in its calls again afterwards.
    std::int32_t ConnectWithin(std::int32_t ms, int family = kAfInet);
    virtual ReceivedDatagram ReceiveDatagram(void* address, std::int32_t n, int flags = 0);

    // Releases any socket held, then opens a new one (IPv4); raises
    // EIdInvalidSocket "Cannot allocate socket." when refused.
    void OpenSocket(int socketType = kSockStream, int protocol = 0);
    // Binds to IP:Port, or to the highest free port of the range when Port is 0
    // and both range limits are set.
    void BindSocket();
    void ListenOn(int backlog);
    // Accepts a pending connection on the listener into this handle. False when
    // the accept was interrupted or the listening socket was closed.
    bool AcceptPeer(TIdSocketHandle& listener);
    // True when data, a pending connection or a close waits (ms: TimeoutInfinite
    // for no limit). Raises EIdConnClosedGracefully on a released handle.
    bool WaitReadable(std::int32_t ms);
    // The same wait on another handle (a released one reads as not readable).
    bool WaitHandleReadable(TIdSocketHandle& handle, std::int32_t ms);
    // Count received, 0 at an orderly close, -1 on failure.
    std::int32_t ReceiveBytes(void* address, std::int32_t n, int flags = 0);
    // One receive that waits at most ms (TimeoutInfinite: no limit) for data or a close:
    // nothing when the time passed first, else as ReceiveBytes. Raises
    // EIdConnClosedGracefully on a released handle. Where the stack can time a receive,
    // the receive itself waits, bounded by the socket's receive time-out, which is set
    // only when the limit changes; otherwise (and for the anti-freeze, and for a limit
    // of 0) WaitReadable comes first.
    std::optional<std::int32_t> ReceiveWithin(void* address, std::int32_t n, std::int32_t ms);
    // Count sent, -1 on failure.
    std::int32_t SendBytes(const void* address, std::int32_t n, int flags = 0);
    // Up to n bytes of an open file from offset on, straight from the file
    // (TIdStack::StackSendFile; only where the stack can).
    std::int32_t SendFromFile(int fileFd, std::int64_t offset, std::int32_t n);
    // A send (of either kind) that moves no byte for ms fails with kWsaEWouldBlock
    // (0: no limit). Where the stack can time a send, the socket's own send time-out is
    // a short slice and the send is asked again until ms have passed without a byte:
    // a single call may wait several of its time-outs (sendfile does), never many slices.
    void SetSendTimeout(std::int32_t ms);
    // Raises EIdSocketError on failure. Levels and options in the stack's numbering.
    void SetOption(int level, int option, const void* value, std::int32_t length);
    // TCP_NODELAY on or off: small writes leave at once instead of being held.
    void SetTcpNoDelay(bool on);
    void RefreshLocal();
    void RefreshRemote();
    // Forgets the socket without closing it and clears the addresses.
    void ResetBinding(bool resetLocal);
    void SetRemote(const std::string& address, int port);

    // The open socket, or SocketFailure once released.
    [[nodiscard]] SocketFd OSHandle() const { return handle_.load(); }
    [[nodiscard]] bool HandleOpen() const { return handle_.load() != SocketFailure; }

    [[nodiscard]] const std::string& IP() const { return ip_; }
    void SetIP(const std::string& value) { ip_ = value; }
    [[nodiscard]] int Port() const { return port_; }
    void SetPort(int value) { port_ = value; }
    [[nodiscard]] const std::string& RemoteAddress() const { return remoteAddress_; }
    [[nodiscard]] int RemotePort() const { return remotePort_; }
    [[nodiscard]] int ClientPortMin() const { return clientPortMin_; }
    void SetClientPortMin(int value) { clientPortMin_ = value; }
    [[nodiscard]] int ClientPortMax() const { return clientPortMax_; }
    void SetClientPortMax(int value) { clientPortMax_ = value; }

private:
    class Use;

    bool TryBindOnce();
    bool BindInPortRange();
    bool waitOn(TIdSocketHandle& handle, std::int32_t ms);
    // Repeats send while it fails with kWsaEWouldBlock and sendTimeout_ has not passed
    // since the first call.
    template <class Send>
    std::int32_t sendWithin(Send&& send);
    // The socket's own send time-out where the stack can time a send: an eighth of
    // sendTimeout_, at most a second, so that a call that waits several of them still
    // ends soon after sendTimeout_.
    static constexpr std::int32_t kMostSendSlice = 1000;
    // The most a send is offered where the stack cannot time a send: as a file body's pieces.
    static constexpr std::int32_t kSendPieceWithoutTimedSend = 32768;
    [[nodiscard]] std::int32_t sendSlice() const {
        return sendTimeout_ <= 0 ? 0 : std::clamp(sendTimeout_ / 8, 1, kMostSendSlice);
    }
    // One receive on fd, held by the caller's Use.
    std::int32_t receiveOn(SocketFd fd, void* address, std::int32_t n, int flags);

    // The open socket or SocketFailure; written by the owning thread when opening
    // and by ReleaseSocket from any thread (under useLock_).
    std::atomic<SocketFd> handle_{SocketFailure};
    std::mutex useLock_;
    int users_ = 0;                        // guarded by useLock_: calls in progress on handle_
    SocketFd closePending_ = SocketFailure;  // guarded by useLock_: released while in use
    // The receive time-out set on handle_, ms (0: none, as a new socket starts); the
    // owning thread's alone.
    std::int32_t receiveTimeout_ = 0;
    // The limit without progress of a send, ms (0: none); the owning thread's alone.
    std::int32_t sendTimeout_ = 0;

    std::string ip_;
    int port_ = 0;
    std::string remoteAddress_;
    int remotePort_ = 0;
    int clientPortMin_ = 0;
    int clientPortMax_ = 0;
};

// The server's bindings.
class TIdSocketHandles {
public:
    TIdSocketHandles() = default;
    TIdSocketHandles(const TIdSocketHandles&) = delete;
    TIdSocketHandles& operator=(const TIdSocketHandles&) = delete;

    // A new binding with Port = BindingDefaultPort.
    TIdSocketHandle& AddBinding();
    [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
    [[nodiscard]] TIdSocketHandle& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
    void Clear() { items_.clear(); }
    // Replaces the bindings with copies of the source's (addresses and ports).
    void Assign(const TIdSocketHandles& source);

    [[nodiscard]] int BindingDefaultPort() const { return bindingDefaultPort_; }
    void SetBindingDefaultPort(int value) { bindingDefaultPort_ = value; }

private:
    std::vector<std::unique_ptr<TIdSocketHandle>> items_;
    int bindingDefaultPort_ = 0;
};

}  // namespace tarvex
