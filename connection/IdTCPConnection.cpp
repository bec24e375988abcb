// The connection's life, its transport and intercept, its state and disconnecting, and
// the input operations it hands to its input side.

#include "connection/IdTCPConnection.h"

#include "connection/IdIOHandler.h"
#include "connection/IdIOHandlerSocket.h"
#include "connection/IdIntercept.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "stack/IdStack.h"

namespace tarvex {
// --- TIdTCPConnection: life and settings ----------------------------------------------

TIdTCPConnection::TIdTCPConnection() = default;

TIdTCPConnection::~TIdTCPConnection() {
    try {
        CloseTransport();
    } catch (...) {
        // A destructor does not raise; an intercept's failure on the way out is dropped.
    }
    freeOwnedIOHandler();
}

// What is replaced is freed outside the lock (the locals are declared before the guard):
// a CloseTransport from another thread then finds the new handler or none.
void TIdTCPConnection::SetIOHandler(TIdIOHandler* handler) {
    std::unique_ptr<TIdIOHandler> previous;
    std::unique_ptr<InterceptingIOHandler> previousWrapper;
    std::lock_guard guard(transportLock_);
    if (handler != ownedIOHandler_.get()) previous = std::move(ownedIOHandler_);
    ioHandler_ = handler;
    socketIOHandler_ = dynamic_cast<TIdIOHandlerSocket*>(handler);
    previousWrapper = rewrap();
}

void TIdTCPConnection::SetIOHandler(std::unique_ptr<TIdIOHandler> handler) {
    std::unique_ptr<TIdIOHandler> previous;
    std::unique_ptr<InterceptingIOHandler> previousWrapper;
    std::lock_guard guard(transportLock_);
    previous = std::move(ownedIOHandler_);
    ownedIOHandler_ = std::move(handler);
    ioHandler_ = ownedIOHandler_.get();
    socketIOHandler_ = dynamic_cast<TIdIOHandlerSocket*>(ioHandler_);
    previousWrapper = rewrap();
}

void TIdTCPConnection::freeOwnedIOHandler() {
    std::unique_ptr<TIdIOHandler> owned;
    std::unique_ptr<InterceptingIOHandler> previousWrapper;
    std::lock_guard guard(transportLock_);
    if (!ownedIOHandler_) return;
    owned = std::move(ownedIOHandler_);
    ioHandler_ = nullptr;
    socketIOHandler_ = nullptr;
    previousWrapper = rewrap();
}

// The peer thread sets the intercept while the server's shutdown may already be
// closing the transport from another thread, which reads it under the lock.
void TIdTCPConnection::SetIntercept(TIdConnectionIntercept* intercept) {
    std::unique_ptr<TIdConnectionIntercept> previous;
    std::unique_ptr<InterceptingIOHandler> previousWrapper;
    std::lock_guard guard(transportLock_);
    if (intercept != ownedIntercept_.get()) previous = std::move(ownedIntercept_);
    intercept_ = intercept;
    previousWrapper = rewrap();
}

void TIdTCPConnection::AdoptIntercept(std::unique_ptr<TIdConnectionIntercept> intercept) {
    std::unique_ptr<TIdConnectionIntercept> previous;
    std::unique_ptr<InterceptingIOHandler> previousWrapper;
    std::lock_guard guard(transportLock_);
    previous = std::move(ownedIntercept_);
    ownedIntercept_ = std::move(intercept);
    intercept_ = ownedIntercept_.get();
    previousWrapper = rewrap();
}

std::unique_ptr<InterceptingIOHandler> TIdTCPConnection::rewrap() {
    std::unique_ptr<InterceptingIOHandler> previous = std::move(intercepting_);
    if (ioHandler_ != nullptr && intercept_ != nullptr) {
        intercepting_ = std::make_unique<InterceptingIOHandler>(*ioHandler_, *intercept_);
        io_ = intercepting_.get();
    } else {
        io_ = ioHandler_;
    }
    return previous;
}

// --- State and disconnecting -----------------------------------------------------------

void TIdTCPConnection::NotifyDisconnected() {
    if (OnDisconnected) OnDisconnected(*this);
}

void TIdTCPConnection::ResetInput() {
    input_.InBuffer().EmptyBuffer();
    transportClosed_.store(false);
}

void TIdTCPConnection::VerifyConnected(bool raiseIfClosed, bool ignoreBuffer) {
    bool closed = false;
    TIdIOHandler* handler = io_;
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
    if (closed && raiseIfClosed && (input_.UnreadCount() == 0 || ignoreBuffer)) {
        throw EIdConnClosedGracefully(kConnectionClosedGracefully);
    }
}

void TIdTCPConnection::PollForClose(bool raiseIfClosed) { FillInputBuffer(raiseIfClosed, 1, false); }

std::string TIdTCPConnection::RemoteAddress() const {
    return ioHandler_ != nullptr ? ioHandler_->RemoteAddress() : std::string();
}

bool TIdTCPConnection::IsConnected() {
    VerifyConnected(false, false);
    return io_ != nullptr && io_->IOActive();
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
    if (io_ == nullptr) return;
    transportClosed_.store(true);
    io_->ShutIO();
}

// --- Input, handed to the input side ------------------------------------------------------

std::int32_t TIdTCPConnection::FillInputBuffer(bool raiseIfClosed, std::int32_t timeout, bool raiseOnTimeout) {
    return input_.FillInputBuffer(raiseIfClosed, timeout, raiseOnTimeout);
}

std::string TIdTCPConnection::ReadLine(std::string_view terminator, std::int32_t timeout, std::int32_t maxLength) {
    return input_.ReadLine(terminator, timeout, maxLength);
}

void TIdTCPConnection::ReadExact(void* destination, std::int32_t n) { input_.ReadExact(destination, n); }

std::int32_t TIdTCPConnection::ReadInt32(bool toHostOrder) {
    std::uint32_t value = 0;
    ReadExact(&value, sizeof value);
    if (toHostOrder) value = Stack().NetToHostLong(value);
    return static_cast<std::int32_t>(value);
}

void TIdTCPConnection::ReadIntoStream(TStream& stream, std::int64_t n, bool untilClosed, std::int64_t maxBytes) {
    input_.ReadIntoStream(stream, n, untilClosed, maxBytes);
}

std::int32_t TIdTCPConnection::CaptureLines(TStrings* destination, std::string_view delimiter, bool dotUnstuff,
                                            std::int64_t maxBytes) {
    return input_.CaptureLines(destination, delimiter, dotUnstuff, maxBytes);
}

std::int32_t TIdTCPConnection::CaptureLines(TStream* destination, std::string_view delimiter, bool dotUnstuff,
                                            std::int64_t maxBytes) {
    return input_.CaptureLines(destination, delimiter, dotUnstuff, maxBytes);
}

std::int32_t TIdTCPConnection::CaptureLines(std::nullptr_t, std::string_view delimiter, bool dotUnstuff,
                                            std::int64_t maxBytes) {
    return input_.CaptureLines(static_cast<TStrings*>(nullptr), delimiter, dotUnstuff, maxBytes);
}

std::string TIdTCPConnection::TakeInputBuffer() { return input_.TakeInputBuffer(); }

std::int64_t TIdTCPConnection::DiscardInput(std::int64_t maxBytes, std::int32_t pause) {
    return input_.DiscardInput(maxBytes, pause);
}

std::string TIdTCPConnection::ReadUntilClosed() { return input_.ReadUntilClosed(); }

}  // namespace tarvex
