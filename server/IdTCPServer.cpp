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

// Compares only the pointer and never looks into the thread, so finishPeer can call it after the
// thread has gone back to its manager. A thread that is not listed changes nothing.
void removePeer(TThreadList<TIdPeerThread*>& list, const TIdPeerThread* thread) {
    auto locked = list.LockList();
    locked->erase(std::remove(locked->begin(), locked->end(), thread), locked->end());
}

}  // namespace

// ---------------------------------------------------------------- TIdTCPServer

TIdTCPServer::TIdTCPServer()
    : bindings_(std::make_unique<TIdSocketHandles>()),
      commandHandlers_(std::make_unique<TIdCommandHandlers>(*this)),
      replyTexts_(std::make_unique<TIdRFCReplies>()),
      greeting_(std::make_unique<TIdRFCReply>()),
      maxConnectionReply_(std::make_unique<TIdRFCReply>()),
      replyUnknownCommand_(std::make_unique<TIdRFCReply>()),
      peerThreads_(std::make_unique<TThreadList<TIdPeerThread*>>()),
      peerThreadClass_([] { return std::make_unique<TIdPeerThread>(); }) {}

TIdTCPServer::~TIdTCPServer() {
    stopForDestruction();
}

// Tries the normal shutdown first. If that times out, the listeners are already stopped, so no new
// peers arrive, and the loop closes connections and waits without limit until the last peer has
// left the list.
void TIdTCPServer::stopForDestruction() noexcept {
    if (!active_) {
        return;
    }
    try {
        deactivate();
        return;
    } catch (...) {
        // Peer threads outlived the wait; they use this server, so it cannot
        // go before they do.
    }
    try {
        while (true) {
            closePeerConnections();
            if (waitForPeerThreads(1)) {
                break;
            }
        }
        releaseOwnedThreadMgrWhenIdle();
    } catch (...) {
        // Nothing is left to report to while the server is taken apart.
    }
    // Needed on this path because a deactivate that threw never reached its own reset of the flag.
    active_ = false;
}

void TIdTCPServer::HandlePeerConnect(TIdPeerThread& thread) {
    // A copy per connection: the threads share Greeting and must not fill it in.
    TIdRFCReply greeting;
    greeting_->AssignTo(greeting);
    replyTexts_->FillReplyText(greeting);
    // Sent before OnConnect runs, so anything that event writes follows the greeting.
    WriteReply(*thread.PeerConnection(), greeting);
    if (OnConnect) {
        OnConnect(thread);
    }
}

void TIdTCPServer::HandlePeerDisconnect(TIdPeerThread& thread) {
    if (OnDisconnect) {
        OnDisconnect(thread);
    }
}

// Handles one command line per call, and RunOnce calls it again for the next. False means only
// that there is neither a usable command handler nor an OnExecute. An empty line is skipped
// without any event or reply.
bool TIdTCPServer::ServeConnection(TIdPeerThread& thread) {
    if (!commandHandlersEnabled_ || commandHandlers_->Count() == 0) {
        if (OnExecute) {
            OnExecute(thread);
            return true;
        }
        return false;
    }
    TIdTCPServerConnection& connection = *thread.PeerConnection();
    if (!connection.IsConnected()) {
        return true;
    }
    const std::string line = connection.ReadLine();
    if (line.empty()) {
        return true;
    }
    if (OnBeforeCommandHandler) {
        OnBeforeCommandHandler(*this, line, thread);
    }
    // OnAfterCommandHandler runs even when a handler throws, so it can undo what
    // OnBeforeCommandHandler set up.
    TryFinally(
        [&] {
            const int count = commandHandlers_->Count();
            for (int i = 0; i < count; ++i) {
                TIdCommandHandler& handler = commandHandlers_->Items(i);
                if (handler.Enabled && handler.TryCommand(line, thread)) {
                    break;
                }
                // Reached for the last handler only if it was disabled or did not match, since a
                // match leaves the loop above. With three handlers this is i = 2.
                if (i == count - 1) {
                    noCommandHandler(line, thread);
                }
            }
        },
        [&] {
            if (OnAfterCommandHandler) {
                OnAfterCommandHandler(*this, thread);
            }
        });
    return true;
}

// The event takes precedence over the configured reply; with neither, the exception travels up to
// the peer thread's RunOnce.
void TIdTCPServer::noCommandHandler(const std::string& line, TIdPeerThread& thread) {
    if (OnNoCommandHandler) {
        OnNoCommandHandler(*this, line, thread);
    } else if (replyUnknownCommand_->HasContent()) {
        WriteReply(*thread.PeerConnection(), *replyUnknownCommand_);
    } else {
        throw EIdTCPServerError(kNoCommandHandlerFound);
    }
}

void TIdTCPServer::SetActive(bool value) {
    if (value == active_) {
        return;
    }
    if (value) {
        activate();
    } else {
        deactivate();
    }
}

void TIdTCPServer::SetBindings(const TIdSocketHandles& value) {
    bindings_->Assign(value);
}

void TIdTCPServer::SetDefaultPort(int value) {
    bindings_->SetBindingDefaultPort(value);
}

void TIdTCPServer::SetIntercept(std::shared_ptr<TIdServerIntercept> value) {
    intercept_ = std::move(value);
}

void TIdTCPServer::SetIOHandler(std::shared_ptr<TIdServerIOHandler> value) {
    // Setting the handler already in use changes nothing, so one the server made itself stays
    // marked as its own.
    if (ioHandler_ == value) {
        return;
    }
    ownsIOHandler_ = false;
    ioHandler_ = std::move(value);
}

void TIdTCPServer::SetThreadMgr(std::shared_ptr<TIdThreadMgr> value) {
    if (threadMgr_ == value) {
        return;
    }
    // A manager handed in is not the server's own, so deactivation will not release it.
    ownsThreadMgr_ = false;
    threadMgr_ = std::move(value);
}

// Makes a default manager on first need. The caller gets a shared hold, so the manager stays alive
// while in use even if the server lets go of it.
std::shared_ptr<TIdThreadMgr> TIdTCPServer::threadMgrHold() {
    if (!threadMgr_) {
        threadMgr_ = std::make_shared<TIdThreadMgrDefault>();
        ownsThreadMgr_ = true;
    }
    return threadMgr_;
}

TIdThreadMgr& TIdTCPServer::ThreadMgr() {
    return *threadMgrHold();
}

void TIdTCPServer::fireException(TIdPeerThread& thread, const std::exception& error) {
    if (OnException) {
        OnException(thread, error);
    }
}

void TIdTCPServer::fireListenException(TIdListenerThread& thread, const std::exception& error) {
    if (OnListenException) {
        OnListenException(thread, error);
    }
}

void TIdTCPServer::activate() {
    if (!handlersPrepared_) {
        // Set before the call, so the command handlers are prepared once in the server's life and
        // not added again at each activation.
        handlersPrepared_ = true;
        PrepareCommandHandlers();
    }
    if (bindings_->Count() == 0) {
        bindings_->AddBinding();
    }
    TIdThreadMgr& manager = ThreadMgr();
    if (peerThreadClass_) {
        // The factory is copied into the manager, so a later change of peerThreadClass_ takes
        // effect at the next activation.
        manager.SetPeerThreadClass([factory = peerThreadClass_]() -> std::unique_ptr<TIdThread> { return factory(); });
    } else {
        manager.SetPeerThreadClass(nullptr);
    }
    if (!ioHandler_) {
        ioHandler_ = std::make_shared<TIdServerIOHandlerSocket>();
        ownsIOHandler_ = true;
    }
    // Made anew each time, because stopListeners discards the whole list.
    listeners_ = std::make_unique<TThreadList<std::unique_ptr<TIdListenerThread>>>();
    TryOrUndo(
        [this] {
            ioHandler_->PrepareListening();
            for (int i = 0; i < bindings_->Count(); ++i) {
                listenOn(bindings_->Items(i));
            }
        },
        // Nothing set up by a failed attempt stays: listeners already started
        // are stopped and every socket opened is closed.
        [this] {
            stopListeners();
            for (int i = 0; i < bindings_->Count(); ++i) {
                bindings_->Items(i).ReleaseSocket(true);
            }
        });
    active_ = true;
}

// The order is fixed: the reuse option affects binding and so must be set before BindSocket, and
// the listener starts only once the socket is listening.
void TIdTCPServer::listenOn(TIdSocketHandle& binding) {
    binding.OpenSocket(kSockStream, 0);
    const bool reuse = reuseSocket_ == TIdReuseSocket::rsTrue ||
                       (reuseSocket_ == TIdReuseSocket::rsOSDependent && detail::ReuseAddressWhenOSDependent());
    if (reuse) {
        const std::int32_t one = 1;
        binding.SetOption(kSolSocket, kSoReuseAddr, &one, sizeof one);
    }
    binding.BindSocket();
    binding.ListenOn(listenQueue_);
    auto listener = std::make_unique<TIdListenerThread>(*this, binding);
    TIdListenerThread& started = *listener;
    // Listed before it starts, so that a failure from here on still lets stopListeners find it.
    // The reference taken above stays valid because only the pointer moves.
    listeners_->LockList()->push_back(std::move(listener));
    started.StartThread();
}

// Listeners go first so that no peer is added while the others are waited for. If the peers
// outlast the wait, the exception leaves active_ set, and the shutdown can be tried again.
void TIdTCPServer::deactivate() {
    stopListeners();
    TryFinally([this] { StopPeerThreads(); }, [this] { releaseOwnedThreadMgrWhenIdle(); });
    active_ = false;
}

void TIdTCPServer::stopListeners() noexcept {
    if (!listeners_) {
        return;
    }
    {
        auto list = listeners_->LockList();
        for (auto& listener : *list) {
            // The stop is requested before the socket is closed, so a listener disturbed by the
            // closing already finds IsStopped true. Only after WaitFor may the listener be
            // destroyed.
            listener->RequestTerminate();
            listener->ListenBinding().ReleaseSocket(true);
            listener->WaitFor();
        }
        list->clear();
    }
    listeners_.reset();
}

void TIdTCPServer::finishPeer(TIdPeerThread& thread) {
    std::unique_ptr<TIdTCPServerConnection> connection;
    {
        // Taken off under the lock the shutdown reads it with.
        auto list = peerThreads_->LockList();
        // Only the pointer moves under the lock; the connection itself is destroyed later, so a
        // slow close does not hold up the other users of the list.
        connection = std::move(thread.peerConnection_);
    }
    // The connection goes, and the thread goes back to the manager that handed
    // it out, while the thread still counts as serving: deactivation waits for
    // both. Leaving the list is the last step, whatever happens before it.
    TryFinally(
        [&] {
            connection.reset();
            // The hold moves into a local because the thread may be gone after ReturnThread, while
            // the manager must last until that call is over.
            if (const std::shared_ptr<TIdThreadMgr> manager = std::move(thread.manager_)) {
                manager->ReturnThread(thread);
            }
        },
        [&] { removePeer(*peerThreads_, &thread); });
}

// Closes only the transport, which makes the peer's further reads and writes fail. The connection
// object stays with its thread, which frees it in finishPeer; a listed thread without one is
// already on its way out.
void TIdTCPServer::closePeerConnections() {
    auto list = peerThreads_->LockList();
    for (TIdPeerThread* thread : *list) {
        if (TIdTCPServerConnection* connection = thread->PeerConnection()) {
            connection->CloseTransport();
        }
    }
}

// Sleeps before each look, so even one slice gives the peers time to leave the list.
bool TIdTCPServer::waitForPeerThreads(int slices) {
    for (int i = 0; i < slices; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(SleepSlice));
        if (peerThreads_->Count() == 0) {
            return true;
        }
    }
    return false;
}

void TIdTCPServer::StopPeerThreads() {
    closePeerConnections();
    // A wait time below one slice still looks at the list once.
    const int slices = std::max(1, terminateWaitTime_ / SleepSlice);
    if (!waitForPeerThreads(slices)) {
        throw EIdTerminateThreadTimeout(kTerminateThreadTimeout);
    }
}

void TIdTCPServer::releaseOwnedThreadMgrWhenIdle() {
    // While peers are still listed the manager is kept, so a shutdown that timed out can be
    // finished later.
    if (ownsThreadMgr_ && peerThreads_->Count() == 0) {
        // Threads still finishing their hand-back keep their own hold on it.
        threadMgr_.reset();
        ownsThreadMgr_ = false;
    }
}

}  // namespace tarvex
