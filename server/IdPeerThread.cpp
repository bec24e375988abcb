// The peer thread: one per accepted connection, serving it until it closes.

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
    // Files are sent on this thread for as long as it serves: no signal mask change per answer.
    HoldSendFileSignalForThread();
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

}  // namespace tarvex
