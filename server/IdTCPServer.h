#pragma once
// The TCP server: bindings with one listener thread each, a peer thread for
// every accepted connection, and the stop that closes them all. The HTTP
// server derives from it and overrides ServeConnection.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "connection/IdComponent.h"
#include "connection/IdIntercept.h"
#include "connection/IdServerIOHandler.h"
#include "connection/IdSocketHandle.h"
#include "connection/IdTCPConnection.h"
#include "server/IdCommandHandler.h"
#include "server/IdRFCReply.h"
#include "server/IdThread.h"
#include "server/IdThreadMgr.h"
#include "text/StringList.h"

namespace tarvex {

class TIdTCPServer;
class TIdPeerThread;
class TIdListenerThread;
class TIdCommand;
class TIdCommandHandler;
class TIdCommandHandlers;

enum class TIdReuseSocket { rsOSDependent = 0, rsTrue = 1, rsFalse = 2 };

using TIdServerThreadEvent = std::function<void(TIdPeerThread& AThread)>;
using TIdServerThreadExceptionEvent = std::function<void(TIdPeerThread& AThread, const std::exception& AException)>;
using TIdListenExceptionEvent = std::function<void(TIdListenerThread& AThread, const std::exception& AException)>;
using TIdBeforeCommandHandlerEvent =
    std::function<void(TIdTCPServer& ASender, const std::string& AData, TIdPeerThread& AThread)>;
using TIdAfterCommandHandlerEvent = std::function<void(TIdTCPServer& ASender, TIdPeerThread& AThread)>;
using TIdNoCommandHandlerEvent =
    std::function<void(TIdTCPServer& ASender, const std::string& AData, TIdPeerThread& AThread)>;

// The connection of one accepted socket; belongs to its peer thread.
class TIdTCPServerConnection : public TIdTCPConnection {
public:
    explicit TIdTCPServerConnection(TIdTCPServer* server = nullptr) : server_(server) {}

    [[nodiscard]] TIdTCPServer* Server() const { return server_; }
    void SetServer(TIdTCPServer* value) { server_ = value; }

private:
    TIdTCPServer* server_;
};

// Serves one connection through the server's ServeConnection and ends with it.
// Created stopped, on a stack of kPeerThreadStackSize bytes. Owned by the thread
// manager that handed it out until it hands itself back at the end of its cycle,
// then by its own body; the server's PeerThreads only points at it.
class TIdPeerThread : public TIdThread {
public:
    TIdPeerThread();
    // Frees the connection; a thread never started neither leaves PeerThreads
    // nor goes back to a manager.
    ~TIdPeerThread() override;

    // The connection served, owned; null once the cycle has finished.
    [[nodiscard]] TIdTCPServerConnection* PeerConnection() const { return peerConnection_.get(); }

protected:
    void AfterCycle() override;
    void BeforeCycle() override;
    // Frees the connection, hands the thread back to its manager and leaves
    // PeerThreads, in that order: once it is off the list nothing of the server
    // is touched any more.
    void FinishCycle() override;
    void RunOnce() override;

private:
    friend class TIdListenerThread;
    friend class TIdTCPServer;

    // Set before the thread is listed; once listed, taken away only under the
    // PeerThreads lock, under which the server's shutdown closes it.
    std::unique_ptr<TIdTCPServerConnection> peerConnection_;
    // The manager that handed this thread out, kept until the thread is back.
    std::shared_ptr<TIdThreadMgr> manager_;
};

// Accepts connections on one binding and hands each to a peer thread.
class TIdListenerThread final : public TIdThread {
public:
    // Created stopped.
    TIdListenerThread(TIdTCPServer& server, TIdSocketHandle& binding);
    ~TIdListenerThread() override;

    [[nodiscard]] TIdSocketHandle& ListenBinding() const { return binding_; }
    [[nodiscard]] TIdTCPServer& ListenServer() const { return server_; }
    // Also ends a back-off wait at once.
    void RequestTerminate() override;

    // Milliseconds the listener waits after an accept failed for lack of resources.
    static constexpr std::int32_t AcceptBackOff = 100;

protected:
    // The inherited step, then the binding's socket is released.
    void AfterCycle() override;
    // Accepts until one connection is handed to a started peer thread.
    void RunOnce() override;

private:
    // What one step holds: the server's handler, and the manager and peer thread of a
    // connection not yet handed over (given back when the step fails).
    struct AcceptStep {
        std::shared_ptr<TIdServerIOHandler> ioHandler;
        std::shared_ptr<TIdThreadMgr> manager;
        TIdPeerThread* peer = nullptr;
    };
    // Accepts one connection and starts its peer thread; true when it was refused over
    // MaxConnections and the next is to be accepted.
    bool acceptOne(AcceptStep& step);
    // Gives the accepted connection to a new peer thread, listed in PeerThreads and not
    // yet started (step.peer), or refuses it over MaxConnections (step.peer null).
    void handOver(AcceptStep& step, std::unique_ptr<TIdTCPServerConnection>& connection);
    // Waits AcceptBackOff, or until stopped, after an accept failed for lack of resources.
    void backOffAfter(const std::exception& error);

    TIdTCPServer& server_;
    TIdSocketHandle& binding_;
    std::mutex backOffLock_;
    std::condition_variable backOffWake_;  // backOffLock_: a stop request
};

// True for the socket error numbers of running out of descriptors or buffer memory
// (WSAEMFILE, WSAENOBUFS; the system's EMFILE, ENFILE, ENOBUFS and ENOMEM map to them).
[[nodiscard]] bool IsLackOfResources(std::int32_t errorNumber);

class TIdTCPServer : public TIdComponent {
public:
    // The class of thread made for each connection.
    using PeerThreadClassType = std::function<std::unique_ptr<TIdPeerThread>()>;

    // How long one deactivation wait lasts, in milliseconds.
    static constexpr std::int32_t SleepSlice = 250;

    TIdTCPServer();
    // Deactivates first; when peer threads outlive the wait it keeps closing
    // their sockets and waiting until they have all left, so no thread is left
    // using a freed server.
    ~TIdTCPServer() override;
    TIdTCPServer(const TIdTCPServer&) = delete;
    TIdTCPServer& operator=(const TIdTCPServer&) = delete;

    // Virtual operations in their slot order.
    // Greeting and OnConnect.
    virtual void HandlePeerConnect(TIdPeerThread& thread);
    // OnDisconnect.
    virtual void HandlePeerDisconnect(TIdPeerThread& thread);
    // One step of serving the thread's connection: command handlers, or
    // OnExecute. False when there is nothing to run.
    virtual bool ServeConnection(TIdPeerThread& thread);
    // Runs once, before the first activation.
    virtual void PrepareCommandHandlers() {}
    // A connection accepted that no thread can serve (no memory, no thread): the
    // last words it gets before it is closed. Must not raise; nothing by default.
    virtual void RefuseUnserved(TIdTCPServerConnection& /*connection*/) noexcept {}
    // True: listens on every binding (one on 0.0.0.0 at DefaultPort when there
    // is none) and returns once listening has begun; a failure is raised with
    // Active still False and nothing left listening. False: stops the
    // listeners, closes every peer connection and waits for the peer threads in
    // SleepSlice waits, at most TerminateWaitTime; raises
    // EIdTerminateThreadTimeout "Terminate Thread Timeout" with Active still
    // True when they outlive it. Writing the current value does nothing.
    virtual void SetActive(bool value);
    // Copies the given bindings into the server's own.
    virtual void SetBindings(const TIdSocketHandles& value);
    // The port of bindings created from now on; existing ones keep theirs.
    virtual void SetDefaultPort(int value);
    // An intercept, I/O handler or thread manager assigned from outside is
    // shared: it lives as long as the server or one of its threads still uses
    // it, so its owner letting go of it cannot leave the server a dangling one.
    virtual void SetIntercept(std::shared_ptr<TIdServerIntercept> value);
    // Replaces (and lets go of) a handler the server made itself.
    virtual void SetIOHandler(std::shared_ptr<TIdServerIOHandler> value);
    // Replaces (and lets go of) a manager the server made itself. Only while
    // inactive: peer threads go back to the manager that handed them out.
    virtual void SetThreadMgr(std::shared_ptr<TIdThreadMgr> value);

    [[nodiscard]] bool Active() const { return active_; }
    [[nodiscard]] TIdSocketHandles& Bindings() { return *bindings_; }
    [[nodiscard]] int DefaultPort() const { return bindings_->BindingDefaultPort(); }
    [[nodiscard]] int ListenQueue() const { return listenQueue_; }
    void SetListenQueue(int value) { listenQueue_ = value; }
    [[nodiscard]] int MaxConnections() const { return maxConnections_; }
    void SetMaxConnections(int value) { maxConnections_ = value; }
    [[nodiscard]] std::int32_t TerminateWaitTime() const { return terminateWaitTime_; }
    void SetTerminateWaitTime(std::int32_t value) { terminateWaitTime_ = value; }
    [[nodiscard]] TIdReuseSocket ReuseSocket() const { return reuseSocket_; }
    void SetReuseSocket(TIdReuseSocket value) { reuseSocket_ = value; }

    // EnsureThreadMgr: a TIdThreadMgrDefault of the server's own when none is set.
    [[nodiscard]] TIdThreadMgr& ThreadMgr();
    [[nodiscard]] bool OwnsThreadMgr() const { return ownsThreadMgr_; }
    // The server I/O handler; null until activation makes one.
    [[nodiscard]] TIdServerIOHandler* IOHandler() const { return ioHandler_.get(); }
    [[nodiscard]] bool OwnsIOHandler() const { return ownsIOHandler_; }
    [[nodiscard]] TIdServerIntercept* Intercept() const { return intercept_.get(); }

    [[nodiscard]] TIdRFCReply& Greeting() { return *greeting_; }
    [[nodiscard]] TIdRFCReply& MaxConnectionReply() { return *maxConnectionReply_; }
    [[nodiscard]] TIdRFCReply& ReplyUnknownCommand() { return *replyUnknownCommand_; }
    [[nodiscard]] std::int32_t ReplyExceptionCode() const { return replyExceptionCode_; }
    void SetReplyExceptionCode(std::int32_t value) { replyExceptionCode_ = value; }
    [[nodiscard]] TIdRFCReplies& ReplyTexts() { return *replyTexts_; }
    [[nodiscard]] TIdCommandHandlers& CommandHandlers() { return *commandHandlers_; }
    [[nodiscard]] bool CommandHandlersEnabled() const { return commandHandlersEnabled_; }
    void SetCommandHandlersEnabled(bool value) { commandHandlersEnabled_ = value; }

    // The peer threads serving connections (locked list, not owning: a thread
    // leaves it as the last step of its cycle, after which it touches nothing
    // of the server).
    [[nodiscard]] TThreadList<TIdPeerThread*>& PeerThreads() { return *peerThreads_; }
    [[nodiscard]] const PeerThreadClassType& PeerThreadClass() const { return peerThreadClass_; }
    // Handed to the thread manager at every activation.
    void SetPeerThreadClass(PeerThreadClassType value) { peerThreadClass_ = std::move(value); }

    TIdServerThreadEvent OnConnect;
    TIdServerThreadEvent OnExecute;
    TIdServerThreadEvent OnDisconnect;
    TIdServerThreadExceptionEvent OnException;
    TIdListenExceptionEvent OnListenException;
    TIdBeforeCommandHandlerEvent OnBeforeCommandHandler;
    TIdAfterCommandHandlerEvent OnAfterCommandHandler;
    TIdNoCommandHandlerEvent OnNoCommandHandler;

protected:
    // For destructors of derived servers: the destructor's deactivation, run
    // before the derived part is gone (peer threads call its overrides).
    void stopForDestruction() noexcept;

private:
    friend class TIdPeerThread;
    friend class TIdListenerThread;

    // Relays run by the peer and listener threads: fire the events when set.
    void fireException(TIdPeerThread& thread, const std::exception& error);
    void fireListenException(TIdListenerThread& thread, const std::exception& error);
    // EnsureThreadMgr, shared with the threads it hands out.
    [[nodiscard]] std::shared_ptr<TIdThreadMgr> threadMgrHold();
    // The end of a peer's cycle (TIdPeerThread::FinishCycle).
    void finishPeer(TIdPeerThread& thread);

    void activate();
    // Opens, binds and listens on the binding's socket and starts its listener.
    void listenOn(TIdSocketHandle& binding);
    void deactivate();
    void stopListeners() noexcept;
    void StopPeerThreads();
    void closePeerConnections();
    [[nodiscard]] bool waitForPeerThreads(int slices);
    void releaseOwnedThreadMgrWhenIdle();
    void noCommandHandler(const std::string& line, TIdPeerThread& thread);

    bool active_ = false;
    bool handlersPrepared_ = false;
    int listenQueue_ = 15;
    int maxConnections_ = 0;
    std::int32_t terminateWaitTime_ = 5000;
    TIdReuseSocket reuseSocket_ = TIdReuseSocket::rsOSDependent;
    std::int32_t replyExceptionCode_ = 0;
    bool commandHandlersEnabled_ = true;

    std::unique_ptr<TIdSocketHandles> bindings_;
    std::unique_ptr<TIdCommandHandlers> commandHandlers_;
    std::unique_ptr<TIdRFCReplies> replyTexts_;
    std::unique_ptr<TIdRFCReply> greeting_;
    std::unique_ptr<TIdRFCReply> maxConnectionReply_;
    std::unique_ptr<TIdRFCReply> replyUnknownCommand_;
    std::unique_ptr<TThreadList<TIdPeerThread*>> peerThreads_;
    // Only while active; the listeners are waited for before they are freed.
    std::unique_ptr<TThreadList<std::unique_ptr<TIdListenerThread>>> listeners_;
    PeerThreadClassType peerThreadClass_;

    // Changed by the main thread only while no listener runs; the listeners
    // and peer threads take their own holds.
    std::shared_ptr<TIdThreadMgr> threadMgr_;
    bool ownsThreadMgr_ = false;  // made by the server: let go of once idle
    std::shared_ptr<TIdServerIOHandler> ioHandler_;
    bool ownsIOHandler_ = false;
    std::shared_ptr<TIdServerIntercept> intercept_;
};

}  // namespace tarvex
