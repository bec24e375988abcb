#include "connection/IdTCPConnection.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "connection/IdAntiFreezeBase.h"
#include "connection/IdIOHandler.h"
#include "connection/IdIOHandlerSocket.h"
#include "connection/IdIntercept.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "errors/ScopeExit.h"
#include "stack/IdStack.h"
#include "text/IdGlobal.h"
#include "text/RunTime.h"
#include "text/StringList.h"

namespace tarvex {
// --- TIdTCPConnection: life and settings ----------------------------------------------

TIdTCPConnection::TIdTCPConnection()
    : inBuffer_(std::make_unique<TIdManagedBuffer>([this](TIdSimpleBuffer&, std::int64_t n) {
          // Read progress counts the bytes the reader consumes.
          consumed_ += n;
          ReportWork(TWorkMode::wmRead, n);
      })) {}

TIdTCPConnection::~TIdTCPConnection() {
    try {
        CloseTransport();
    } catch (...) {
        // A destructor does not raise; an intercept's failure on the way out is dropped.
    }
    freeOwnedIOHandler();
}

void TIdTCPConnection::SetIOHandler(TIdIOHandler* handler) {
    std::unique_ptr<TIdIOHandler> previous;
    {
        std::lock_guard guard(transportLock_);
        if (handler != ownedIOHandler_.get()) previous = std::move(ownedIOHandler_);
        ioHandler_ = handler;
        socketIOHandler_ = dynamic_cast<TIdIOHandlerSocket*>(handler);
    }
}

void TIdTCPConnection::SetIOHandler(std::unique_ptr<TIdIOHandler> handler) {
    std::unique_ptr<TIdIOHandler> previous;
    {
        std::lock_guard guard(transportLock_);
        previous = std::move(ownedIOHandler_);
        ownedIOHandler_ = std::move(handler);
        ioHandler_ = ownedIOHandler_.get();
        socketIOHandler_ = dynamic_cast<TIdIOHandlerSocket*>(ioHandler_);
    }
}

void TIdTCPConnection::freeOwnedIOHandler() {
    std::unique_ptr<TIdIOHandler> owned;
    {
        std::lock_guard guard(transportLock_);
        if (!ownedIOHandler_) return;
        owned = std::move(ownedIOHandler_);
        ioHandler_ = nullptr;
        socketIOHandler_ = nullptr;
    }
    // Freed outside the lock: a CloseTransport from another thread now finds no handler.
}

// The peer thread sets the intercept while the server's shutdown may already be
// closing the transport from another thread, which reads it under the lock.
void TIdTCPConnection::SetIntercept(TIdConnectionIntercept* intercept) {
    std::unique_ptr<TIdConnectionIntercept> previous;
    std::lock_guard guard(transportLock_);
    if (intercept != ownedIntercept_.get()) previous = std::move(ownedIntercept_);
    intercept_ = intercept;
}

void TIdTCPConnection::AdoptIntercept(std::unique_ptr<TIdConnectionIntercept> intercept) {
    std::unique_ptr<TIdConnectionIntercept> previous;
    std::lock_guard guard(transportLock_);
    previous = std::move(ownedIntercept_);
    ownedIntercept_ = std::move(intercept);
    intercept_ = ownedIntercept_.get();
}

void TIdTCPConnection::SetRecvBufferSize(std::int32_t value) { recvBufferSize_ = std::max<std::int32_t>(value, 1); }

void TIdTCPConnection::SetSendBufferSize(std::int32_t value) { sendBufferSize_ = std::max<std::int32_t>(value, 1); }

std::int64_t TIdTCPConnection::InputBufferSize() const { return inBuffer_->UnreadCount(); }

// --- State and disconnecting -----------------------------------------------------------

void TIdTCPConnection::NotifyDisconnected() {
    if (OnDisconnected) OnDisconnected(*this);
}

void TIdTCPConnection::ResetInput() {
    inBuffer_->EmptyBuffer();
    transportClosed_.store(false);
}

void TIdTCPConnection::VerifyConnected(bool raiseIfClosed, bool ignoreBuffer) {
    bool closed = false;
    TIdIOHandler* handler = ioHandler_;
    if (transportClosed_.load() || handler == nullptr) {
        // Acts only while the handler is still active, so the events run once.
        if (handler != nullptr && handler->IOActive()) {
            CloseTransport();
            ReportStatus(TIdStatus::hsDisconnected);
            NotifyDisconnected();
        }
        closed = handler != nullptr;
    } else {
        closed = !handler->IOActive();
    }
    if (closed && raiseIfClosed && (inBuffer_->UnreadCount() == 0 || ignoreBuffer)) {
        throw EIdConnClosedGracefully(kConnectionClosedGracefully);
    }
}

void TIdTCPConnection::PollForClose(bool raiseIfClosed) { FillInputBuffer(raiseIfClosed, 1, false); }

std::string TIdTCPConnection::RemoteAddress() const {
    return ioHandler_ != nullptr ? ioHandler_->RemoteAddress() : std::string();
}

bool TIdTCPConnection::IsConnected() {
    VerifyConnected(false, false);
    return ioHandler_ != nullptr && ioHandler_->IOActive();
}

void TIdTCPConnection::DropConnection() {
    ReportStatus(TIdStatus::hsDisconnecting);
    CloseTransport();
    freeOwnedIOHandler();
    NotifyDisconnected();
    ReportStatus(TIdStatus::hsDisconnected);
}

void TIdTCPConnection::CloseTransport() {
    std::lock_guard guard(transportLock_);
    if (ioHandler_ == nullptr) return;
    transportClosed_.store(true);
    if (intercept_ != nullptr) intercept_->InterceptDisconnect();
    ioHandler_->ShutIO();
}

}  // namespace tarvex
