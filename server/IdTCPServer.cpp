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

void removePeer(TThreadList<TIdPeerThread*>& list, const TIdPeerThread* thread) {
    auto locked = list.LockList();
    locked->erase(std::remove(locked->begin(), locked->end(), thread), locked->end());
}

}  // namespace

// ---------------------------------------------------------------- TIdPeerThread

TIdPeerThread::TIdPeerThread() : TIdThread(kPeerThreadStackSize) {}

TIdPeerThread::~TIdPeerThread() {
    endBodyBeforeDestruction();
    peerConnection_.reset();
}

void TIdPeerThread::BeforeCycle() {
    // A thread without a server or handler ends at once; its FinishCycle
    // hands it back like any other.
    if (!peerConnection_ || peerConnection_->Server() == nullptr || peerConnection_->IOHandler() == nullptr) {
        throw EIdTCPServerError("");
    }
    TIdTCPServerConnection& connection = *peerConnection_;
    connection.IOHandler()->AfterPeerAccepted();
    TIdTCPServer& server = *connection.Server();
    if (const std::shared_ptr<TIdServerIntercept> intercept = server.intercept_) {
        connection.AdoptIntercept(intercept->InterceptFor(connection));
    }
    server.HandlePeerConnect(*this);
    if (!connection.IsConnected()) {
        StopThread();
    }
}

void TIdPeerThread::RunOnce() {
    TIdTCPServerConnection& connection = *peerConnection_;
    TIdTCPServer& server = *connection.Server();
    try {
        try {
            if (!server.ServeConnection(*this)) {
                throw EIdNoExecuteSpecified(kNoExecuteSpecified);
            }
        } catch (const EIdSocketError& error) {
            server.fireException(*this, error);
            if (error.ErrorNumber() == kWsaEConnAborted || error.ErrorNumber() == kWsaEConnReset) {
                connection.DropConnection();
            }
        } catch (const EIdClosedSocket& error) {
            server.fireException(*this, error);
        } catch (const EIdConnClosedGracefully& error) {
            server.fireException(*this, error);
        }
        if (!connection.IsConnected()) {
            StopThread();
        }
    } catch (const std::exception& error) {
        server.fireException(*this, error);
        throw;
    }
}

void TIdPeerThread::AfterCycle() {
    if (peerConnection_ && peerConnection_->Server()) {
        peerConnection_->Server()->HandlePeerDisconnect(*this);
    }
}

void TIdPeerThread::FinishCycle() {
    TIdThread::FinishCycle();
    if (!peerConnection_) {
        return;
    }
    if (TIdTCPServer* server = peerConnection_->Server()) {
        server->finishPeer(*this);
    } else {
        peerConnection_.reset();
    }
}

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

// ---------------------------------------------------------------- commands

TIdCommand::TIdCommand(TIdCommandHandler& handler, TIdPeerThread& thread) : handler_(handler), thread_(thread) {
    handler.ReplyNormal.AssignTo(reply_);
}

void TIdCommand::SendReply() {
    PerformReply = false;
    handler_.Collection().Server().ReplyTexts().FillReplyText(reply_);
    WriteReply(*thread_.PeerConnection(), reply_);
}

TIdCommandHandler::TIdCommandHandler(TIdCommandHandlers& collection, int id)
    : Name("TIdCommandHandler" + std::to_string(id)), collection_(collection) {}

bool TIdCommandHandler::TryCommand(const std::string& data, TIdPeerThread& thread) {
    const std::optional<std::string> params = matchedParams(data);
    if (!params) {
        return false;
    }
    TIdCommand command(*this, thread);
    command.RawLine = data;
    command.UnparsedParams = *params;
    if (ParseParams) {
        splitParams(*params, command.Params);
    }
    TIdTCPServerConnection& connection = *thread.PeerConnection();
    if (runCommand(command)) {
        writeResponse(command, connection);
    }
    if (Disconnect) {
        connection.DropConnection();
    }
    return true;
}

std::optional<std::string> TIdCommandHandler::matchedParams(const std::string& data) const {
    if (SameText(data, Command)) {
        return std::string();
    }
    const std::string prefix = CmdDelimiter != '\0' ? Command + CmdDelimiter : Command;
    if (data.size() >= prefix.size() && SameText(std::string_view(data).substr(0, prefix.size()), prefix)) {
        return data.substr(prefix.size());
    }
    return std::nullopt;
}

void TIdCommandHandler::splitParams(const std::string& params, TStringList& into) const {
    const bool atBlank = ParamDelimiter == ' ';
    const std::string text = atBlank ? params : Trim(params);
    std::size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        std::size_t end = text.find(ParamDelimiter, start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string piece = text.substr(start, end - start);
        if (atBlank) {
            if (!piece.empty()) {
                into.Add(piece);
            }
        } else {
            into.Add(Trim(piece));
        }
        start = end + 1;
    }
}

bool TIdCommandHandler::runCommand(TIdCommand& command) {
    try {
        if (OnCommand) {
            OnCommand(command);
        }
    } catch (const Exception& error) {
        std::int32_t code = ReplyExceptionCode;
        if (code < 1) {
            code = collection_.Server().ReplyExceptionCode();
        }
        if (!command.PerformReply || code < 1) {
            throw;
        }
        command.Reply().SetCodeAndText(code, error.Message());
        command.SendReply();
        return false;
    }
    return true;
}

void TIdCommandHandler::writeResponse(TIdCommand& command, TIdTCPServerConnection& connection) const {
    if (command.PerformReply) {
        command.SendReply();
    }
    const TStrings& lines = command.Response.Count() > 0 ? command.Response : Response;
    if (lines.Count() > 0) {
        for (const std::string& line : lines) {
            connection.WriteLine(line == "." ? ".." : line);
        }
        connection.WriteLine(".");
    }
}

TIdCommandHandler& TIdCommandHandlers::Add() {
    items_.push_back(std::make_unique<TIdCommandHandler>(*this, nextId_++));
    return *items_.back();
}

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
    active_ = false;
}

void TIdTCPServer::HandlePeerConnect(TIdPeerThread& thread) {
    // A copy per connection: the threads share Greeting and must not fill it in.
    TIdRFCReply greeting;
    greeting_->AssignTo(greeting);
    replyTexts_->FillReplyText(greeting);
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
    TryFinally(
        [&] {
            const int count = commandHandlers_->Count();
            for (int i = 0; i < count; ++i) {
                TIdCommandHandler& handler = commandHandlers_->Items(i);
                if (handler.Enabled && handler.TryCommand(line, thread)) {
                    break;
                }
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
    ownsThreadMgr_ = false;
    threadMgr_ = std::move(value);
}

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
        handlersPrepared_ = true;
        PrepareCommandHandlers();
    }
    if (bindings_->Count() == 0) {
        bindings_->AddBinding();
    }
    TIdThreadMgr& manager = ThreadMgr();
    if (peerThreadClass_) {
        manager.SetPeerThreadClass([factory = peerThreadClass_]() -> std::unique_ptr<TIdThread> { return factory(); });
    } else {
        manager.SetPeerThreadClass(nullptr);
    }
    if (!ioHandler_) {
        ioHandler_ = std::make_shared<TIdServerIOHandlerSocket>();
        ownsIOHandler_ = true;
    }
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
    listeners_->LockList()->push_back(std::move(listener));
    started.StartThread();
}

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
        connection = std::move(thread.peerConnection_);
    }
    // The connection goes, and the thread goes back to the manager that handed
    // it out, while the thread still counts as serving: deactivation waits for
    // both. Leaving the list is the last step, whatever happens before it.
    TryFinally(
        [&] {
            connection.reset();
            if (const std::shared_ptr<TIdThreadMgr> manager = std::move(thread.manager_)) {
                manager->ReturnThread(thread);
            }
        },
        [&] { removePeer(*peerThreads_, &thread); });
}

void TIdTCPServer::closePeerConnections() {
    auto list = peerThreads_->LockList();
    for (TIdPeerThread* thread : *list) {
        if (TIdTCPServerConnection* connection = thread->PeerConnection()) {
            connection->CloseTransport();
        }
    }
}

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
    if (ownsThreadMgr_ && peerThreads_->Count() == 0) {
        // Threads still finishing their hand-back keep their own hold on it.
        threadMgr_.reset();
        ownsThreadMgr_ = false;
    }
}

}  // namespace tarvex
