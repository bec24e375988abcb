// The listener thread: one per binding, accepting connections and handing each to a
// new peer thread, backing off while the system lacks resources.

#include "server/IdTCPServer.h"

#include <optional>

#include <algorithm>
#include <new>
#include <chrono>
#include <thread>
#include <utility>

#include "connection/IdIOHandler.h"
#include "connection/IdIOHandlerSocket.h"
#include "connection/IdServerIOHandlerSocket.h"
#include "server/IdThreadMgrDefault.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "errors/ScopeExit.h"
#include "stack/IdStack.h"
#include "text/RunTime.h"

namespace tarvex {

namespace {

// True when the list holds fewer than n entries (counted under its lock).
bool CountBelow(TThreadList<TIdPeerThread*>& list, int n) {
    return list.Count() < static_cast<std::size_t>(n);
}

}  // namespace

// ---------------------------------------------------------------- TIdListenerThread

TIdListenerThread::TIdListenerThread(TIdTCPServer& server, TIdSocketHandle& binding)
    : server_(server), binding_(binding) {}

TIdListenerThread::~TIdListenerThread() {
    endBodyBeforeDestruction();
}

void TIdListenerThread::AfterCycle() {
    TIdThread::AfterCycle();
    binding_.ReleaseSocket(true);
}

void TIdListenerThread::RunOnce() {
    AcceptStep step;
    // Held for this step: the server's handler and manager cannot go meanwhile.
    step.ioHandler = server_.ioHandler_;
    try {
        while (acceptOne(step)) {
        }
    } catch (const std::exception& error) {
        if (step.peer != nullptr) {
            // Never started and never listed: freed with its connection.
            step.manager->ReturnThread(*step.peer);
        }
        server_.fireListenException(*this, error);
        backOffAfter(error);
    }
}

bool TIdListenerThread::acceptOne(AcceptStep& step) {
    auto connection = std::make_unique<TIdTCPServerConnection>(&server_);
    std::unique_ptr<TIdIOHandler> handler = step.ioHandler->AcceptConnection(binding_, [this] { return IsStopped(); });
    if (!handler) {
        connection.reset();
        StopThread();
        return false;
    }
    // Small answers leave at once instead of waiting for the client's delayed
    // acknowledgement; the bytes on the wire stay the same.
    handler->SetUseNagle(false);
    connection->SetIOHandler(std::move(handler));
    TIdTCPServerConnection& accepted = *connection;
    // A thread the system cannot create, or memory that runs out, raises here; the
    // connection gets the server's last words and is freed with its socket on the way
    // out, so the client is not left waiting on a connection nobody serves.
    TryOrUndo([&] { handOver(step, connection); }, [&] { server_.RefuseUnserved(accepted); });
    if (step.peer == nullptr) {
        return true;
    }
    std::exchange(step.peer, nullptr)->StartThread();
    return false;
}

void TIdListenerThread::handOver(AcceptStep& step, std::unique_ptr<TIdTCPServerConnection>& connection) {
    step.manager = server_.threadMgrHold();
    TIdThread& acquired = step.manager->AcquireThread();
    step.peer = dynamic_cast<TIdPeerThread*>(&acquired);
    if (step.peer == nullptr) {
        step.manager->ReturnThread(acquired);
        throw EIdThreadClassNotSpecified(kThreadClassNotSpecified);
    }
    step.peer->manager_ = step.manager;
    TIdTCPServerConnection& accepted = *connection;
    step.peer->peerConnection_ = std::move(connection);
    if (server_.MaxConnections() > 0 && !CountBelow(server_.PeerThreads(), server_.MaxConnections())) {
        // Refused: the unstarted thread goes back with its connection.
        WriteReply(accepted, server_.MaxConnectionReply());
        accepted.DropConnection();
        step.manager->ReturnThread(*std::exchange(step.peer, nullptr));
        return;
    }
    server_.PeerThreads().LockList()->push_back(step.peer);
}

void TIdListenerThread::backOffAfter(const std::exception& error) {
    // Out of descriptors or memory, the pending connection stays pending and the next
    // accept fails at once: trying again without a pause only burns the CPU the
    // connections already open need to finish and free what they hold.
    const auto* socketError = dynamic_cast<const EIdSocketError*>(&error);
    const bool noMemory = dynamic_cast<const std::bad_alloc*>(&error) != nullptr;
    if (!noMemory && (socketError == nullptr || !IsLackOfResources(socketError->ErrorNumber()))) return;
    std::unique_lock<std::mutex> lock(backOffLock_);
    backOffWake_.wait_for(lock, std::chrono::milliseconds(AcceptBackOff), [this] { return IsStopped(); });
}

void TIdListenerThread::RequestTerminate() {
    TIdThread::RequestTerminate();
    {
        const std::lock_guard<std::mutex> guard(backOffLock_);
    }
    backOffWake_.notify_all();
}

bool IsLackOfResources(std::int32_t errorNumber) {
    // WSAEMFILE (also ENFILE here) and WSAENOBUFS (also ENOMEM here).
    return errorNumber == kWsaEMFile || errorNumber == kWsaENoBufs;
}

}  // namespace tarvex
