#include "connection/IdSocketHandle.h"

#include <chrono>
#include <utility>

#include "connection/IdAntiFreezeBase.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"

namespace tarvex {

namespace {

// The pointer is used unchecked, and a handle does not count itself as a component: some
// TIdComponent must outlive it, or even the closing destructor has no stack.
TIdStack& stack() { return *SocketStack(); }

}  // namespace

// Holds the descriptor for the length of one call, so that a release from
// another thread leaves the close to the last call that still uses it.
class TIdSocketHandle::Use {
public:
    explicit Use(TIdSocketHandle& owner) : owner_(owner) {
        // Reading and counting under one lock keeps a release from closing the descriptor between
        // the two steps.
        std::lock_guard guard(owner_.useLock_);
        fd_ = owner_.handle_.load();
        if (fd_ != SocketFailure) ++owner_.users_;
    }
    ~Use() {
        if (fd_ == SocketFailure) return;
        SocketFd toClose = SocketFailure;
        {
            std::lock_guard guard(owner_.useLock_);
            // With two calls inside, the first to leave brings users_ to 1 and closes nothing; the
            // second brings it to 0 and takes the parked descriptor. Without a release in between,
            // that is SocketFailure and the socket stays open.
            if (--owner_.users_ == 0) toClose = std::exchange(owner_.closePending_, SocketFailure);
        }
        if (toClose != SocketFailure) static_cast<void>(stack().StackCloseSocket(toClose));
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    [[nodiscard]] SocketFd fd() const { return fd_; }
    // The handle was released while this call used it.
    [[nodiscard]] bool released() const { return fd_ != SocketFailure && owner_.handle_.load() != fd_; }

private:
    TIdSocketHandle& owner_;
    SocketFd fd_ = SocketFailure;
};

TIdSocketHandle::TIdSocketHandle() { ResetBinding(true); }

TIdSocketHandle::TIdSocketHandle(const TIdSocketHandles* collection) : TIdSocketHandle() {
    // Must follow the delegated constructor, whose reset sets the port to 0.
    if (collection != nullptr) port_ = collection->BindingDefaultPort();
}

TIdSocketHandle::~TIdSocketHandle() { ReleaseSocket(true); }

void TIdSocketHandle::Assign(const TIdSocketHandle& source) {
    ip_ = source.ip_;
    port_ = source.port_;
    remoteAddress_ = source.remoteAddress_;
    remotePort_ = source.remotePort_;
}

void TIdSocketHandle::ReleaseSocket(bool /*resetLocal*/) {
    SocketFd fd = SocketFailure;
    {
        std::lock_guard guard(useLock_);
        fd = handle_.exchange(SocketFailure);
        if (fd == SocketFailure) return;
        if (users_ > 0) {
            // Another thread is inside a call on this socket: wake it with a
            // shutdown of both directions; the last call closes the descriptor.
            static_cast<void>(stack().StackShutdown(fd, kShutdownBoth));
            static_cast<void>(stack().StackCancelPending(fd));
            closePending_ = fd;
            return;
        }
    }
    // The peer receives an orderly end after the data already sent.
    static_cast<void>(stack().StackShutdown(fd, kShutdownSend));
    static_cast<void>(stack().StackCloseSocket(fd));
}

std::int32_t TIdSocketHandle::ConnectTo(int family) {
    const std::int32_t result = stack().StackConnect(OSHandle(), family, remoteAddress_, remotePort_);
    if (result != -1) {
        RefreshLocal();
        RefreshRemote();
    }
    return result;
}

std::int32_t TIdSocketHandle::ConnectWithin(std::int32_t ms, int family) {
    TIdStack& sockets = stack();
    const SocketFd fd = OSHandle();
    if (sockets.StackSetBlocking(fd, false) == -1) return -1;
    if (sockets.StackConnect(fd, family, remoteAddress_, remotePort_) == -1) {
        const std::int32_t error = sockets.StackLastError();
        if (error != kWsaEWouldBlock && error != kWsaEInProgress) return -1;
        // Writable once connected; a refusal shows as writable on one system and as an
        // exception on the other, and the socket's pending error tells which it was.
        std::vector<SocketFd> writeList{fd};
        std::vector<SocketFd> errorList{fd};
        const std::int32_t ready = sockets.StackSelect(nullptr, &writeList, &errorList, ms);
        if (ready == -1) return -1;
        if (ready == 0) {
            detail::setStackLastError(kWsaETimedOut);
            return -1;
        }
        std::int32_t pending = 0;
        std::int32_t length = sizeof pending;
        if (sockets.StackGetSockOpt(fd, kSolSocket, kSoError, &pending, length) == -1) return -1;
        if (pending != 0) {
            detail::setStackLastError(pending);
            return -1;
        }
    }
    if (sockets.StackSetBlocking(fd, true) == -1) return -1;
    RefreshLocal();
    RefreshRemote();
    return 0;
}

ReceivedDatagram TIdSocketHandle::ReceiveDatagram(void* address, std::int32_t n, int flags) {
    const Use use(*this);
    return stack().StackRecvFrom(use.fd(), address, n, flags);
}

void TIdSocketHandle::OpenSocket(int socketType, int protocol) {
    ReleaseSocket(true);
    handle_.store(stack().NewSocketHandle(socketType, protocol));
    receiveTimeout_ = 0;
}

void TIdSocketHandle::BindSocket() {
    // A set port, or a range limit of 0, means a single attempt. With port 0 and a range of 5000
    // to 5002, the ports 5002, 5001 and 5000 are tried in that order.
    if (port_ != 0 || clientPortMin_ == 0 || clientPortMax_ == 0) {
        if (!TryBindOnce()) throw EIdCouldNotBindSocket(kCouldNotBindSocket);
        return;
    }
    if (clientPortMin_ > clientPortMax_) {
        throw EIdInvalidPortRange(Format(kInvalidPortRange, clientPortMin_, clientPortMax_));
    }
    if (!BindInPortRange()) {
        throw EIdCanNotBindPortInRange(Format(kCannotBindInPortRange, clientPortMin_, clientPortMax_));
    }
}

bool TIdSocketHandle::TryBindOnce() {
    const std::int32_t result = stack().StackBind(OSHandle(), kAfInet, ip_, port_);
    // Only an address in use is tolerated, which lets the range search go on to the next port;
    // other failures raise and end it.
    if (stack().CheckSocketResult(result, {kWsaEAddrInUse})) return false;
    // A request for port 0 learns the port the system chose.
    RefreshLocal();
    return true;
}

bool TIdSocketHandle::BindInPortRange() {
    for (int p = clientPortMax_; p >= clientPortMin_; --p) {
        port_ = p;
        if (TryBindOnce()) return true;
    }
    return false;
}

void TIdSocketHandle::ListenOn(int backlog) {
    stack().CheckSocketResult(stack().StackListen(OSHandle(), backlog));
}

bool TIdSocketHandle::AcceptPeer(TIdSocketHandle& listener) {
    ResetBinding(true);
    AcceptedSocket accepted;
    {
        // The guard counts on the listener, not on this handle, so releasing the listener wakes
        // the accept.
        const Use use(listener);
        accepted = stack().StackAccept(use.fd());
        // Closed by the server while this thread waited in accept: the platform
        // reports that in its own way; it is the closed listening socket either way.
        if (accepted.handle == SocketFailure && use.released()) return false;
    }
    ip_ = accepted.ip;
    port_ = accepted.port;
    if (stack().CheckSocketResult(accepted.handle, {kWsaEIntr, kWsaENotSock})) return false;
    handle_.store(accepted.handle);
    RefreshLocal();
    RefreshRemote();
    return true;
}

bool TIdSocketHandle::WaitReadable(std::int32_t ms) {
    if (!HandleOpen()) throw EIdConnClosedGracefully(kConnectionClosedGracefully);
    // Splits the wait so that the hook gets a turn after each slice. With IdleTimeOut 250 and ms
    // 600, the recursion waits 100, then 250, then 250, and stops at the first slice that finds
    // something readable. The endless case repeats slices of 250; a release ends it, as the check
    // above raises on the next turn.
    if (AntiFreezeApplies()) {
        const std::int32_t idle = ActiveAntiFreeze()->IdleTimeOut();
        if (ms == TimeoutInfinite) {
            while (!WaitReadable(idle)) {
            }
            return true;
        }
        if (idle < ms) {
            if (WaitReadable(ms - idle)) return true;
            ms = idle;
        }
    }
    return waitOn(*this, ms);
}

// No slicing and no open check here: the accept loop looks at the listener itself between waits.
bool TIdSocketHandle::WaitHandleReadable(TIdSocketHandle& handle, std::int32_t ms) { return waitOn(handle, ms); }

bool TIdSocketHandle::waitOn(TIdSocketHandle& handle, std::int32_t ms) {
    bool readable = false;
    {
        const Use use(handle);
        std::vector<SocketFd> readList{use.fd()};
        // A failed select (for a released socket among others) reads as not readable.
        readable = stack().StackSelect(&readList, nullptr, nullptr, ms) == 1;
    }
    // Runs after the guard is gone, so the hook's work does not delay the close of a released
    // socket.
    AntiFreezeStep(!readable, false);
    return readable;
}

std::int32_t TIdSocketHandle::ReceiveBytes(void* address, std::int32_t n, int flags) {
    const Use use(*this);
    return receiveOn(use.fd(), address, n, flags);
}

std::int32_t TIdSocketHandle::receiveOn(SocketFd fd, void* address, std::int32_t n, int flags) {
    const std::int32_t received = stack().StackRecv(fd, address, n, flags);
    // A receive cut short by ReleaseSocket on another thread (cancelled, on Windows) ends
    // as an orderly close does.
    if (received == -1 && stack().StackLastError() == kWsaOperationAborted) return 0;
    return received;
}

std::optional<std::int32_t> TIdSocketHandle::ReceiveWithin(void* address, std::int32_t n, std::int32_t ms) {
    // The anti-freeze waits in idle slices; a limit of 0 asks whether a byte is there
    // now, which a receive time-out cannot say (0 there is no limit).
    const bool limited = ms != TimeoutInfinite;
    if (AntiFreezeApplies() || (limited && (ms <= 0 || !stack().StackCanTimeRecv()))) {
        if (!WaitReadable(ms)) return std::nullopt;
        return ReceiveBytes(address, n);
    }
    // With no limit the receive blocks by itself, and a release from another thread
    // still wakes it: a wait before it would cost one more system call per request.
    const Use use(*this);
    if (use.fd() == SocketFailure) throw EIdConnClosedGracefully(kConnectionClosedGracefully);
    if (limited && ms != receiveTimeout_) {
        SetOption(kSolSocket, kSoRcvTimeo, &ms, sizeof ms);
        receiveTimeout_ = ms;
    }
    for (;;) {
        const std::int32_t received = receiveOn(use.fd(), address, n, 0);
        if (received != -1) return received;
        // A receive bounded by a time-out is not restarted after a signal or a debugger's
        // stop, as an unbounded one is: it goes on (the limit may then stretch, once per
        // interruption).
        const std::int32_t error = stack().StackLastError();
        if (error == kWsaEIntr) continue;
        if (error != kWsaEWouldBlock) return received;
        if (limited) return std::nullopt;
        // A time-out left from an earlier limit passed under a receive with none: it goes
        // on waiting, the setting kept for the limits to come.
    }
}

std::int32_t TIdSocketHandle::SendBytes(const void* address, std::int32_t n, int flags) {
    const Use use(*this);
    // Where one send waits once for the whole time-out, it is offered a piece at a time,
    // so that a client that takes a piece within the time-out is never cut off.
    if (sendTimeout_ > 0 && !stack().StackCanTimeSend()) n = std::min(n, kSendPieceWithoutTimedSend);
    return sendWithin([&] { return stack().StackSend(use.fd(), address, n, flags); });
}

std::int32_t TIdSocketHandle::SendFromFile(int fileFd, std::int64_t offset, std::int32_t n) {
    const Use use(*this);
    return sendWithin([&] { return stack().StackSendFile(use.fd(), fileFd, offset, n); });
}

template <class Send>
std::int32_t TIdSocketHandle::sendWithin(Send&& send) {
    std::int32_t sent = send();
    if (sent != -1 || sendTimeout_ <= 0 || !stack().StackCanTimeSend()) return sent;
    // Only a client that takes nothing gets here: the clock is read once the socket is full.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(sendTimeout_ - sendSlice());
    while (sent == -1 && stack().StackLastError() == kWsaEWouldBlock && std::chrono::steady_clock::now() < until) {
        sent = send();
    }
    return sent;
}

void TIdSocketHandle::SetSendTimeout(std::int32_t ms) {
    sendTimeout_ = std::max(ms, 0);
    std::int32_t slice = sendTimeout_;
    if (stack().StackCanTimeSend()) slice = sendSlice();
    SetOption(kSolSocket, kSoSndTimeo, &slice, sizeof slice);
}

void TIdSocketHandle::SetOption(int level, int option, const void* value, std::int32_t length) {
    const Use use(*this);
    stack().CheckSocketResult(stack().StackSetSockOpt(use.fd(), level, option, value, length));
}

void TIdSocketHandle::SetTcpNoDelay(bool on) {
    const std::int32_t value = on ? 1 : 0;
    SetOption(kIpProtoTcp, kTcpNoDelay, &value, sizeof value);
}

void TIdSocketHandle::RefreshLocal() {
    const SocketAddress local = stack().StackGetSockName(OSHandle());
    ip_ = local.ip;
    port_ = local.port;
}

void TIdSocketHandle::RefreshRemote() {
    const SocketAddress remote = stack().StackGetPeerName(OSHandle());
    remoteAddress_ = remote.ip;
    remotePort_ = remote.port;
}

void TIdSocketHandle::ResetBinding(bool resetLocal) {
    handle_.store(SocketFailure);
    receiveTimeout_ = 0;
    if (resetLocal) {
        ip_.clear();
        port_ = 0;
    }
    remoteAddress_.clear();
    remotePort_ = 0;
}

void TIdSocketHandle::SetRemote(const std::string& address, int port) {
    remoteAddress_ = address;
    remotePort_ = port;
}

// --- TIdSocketHandles ---------------------------------------------------------------

TIdSocketHandle& TIdSocketHandles::AddBinding() {
    // Items are held by pointer, so a returned reference survives later additions, but not Clear
    // or Assign.
    items_.push_back(std::make_unique<TIdSocketHandle>(this));
    return *items_.back();
}

void TIdSocketHandles::Assign(const TIdSocketHandles& source) {
    // Clearing first would empty the source when both are the same collection.
    if (&source == this) return;
    items_.clear();
    // Each copy starts with this collection's default port, which the source's port then
    // overwrites; the default itself is not copied.
    for (const auto& item : source.items_) AddBinding().Assign(*item);
}

}  // namespace tarvex
