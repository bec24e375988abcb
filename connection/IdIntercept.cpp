#include "connection/IdIntercept.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "text/Streams.h"

namespace tarvex {

void TIdConnectionIntercept::ChainConnect(TIdTCPConnection& connection) {
    if (nextIntercept_ != nullptr) nextIntercept_->InterceptConnect(connection);
}

void TIdConnectionIntercept::ChainDisconnect() {
    if (nextIntercept_ != nullptr) nextIntercept_->InterceptDisconnect();
}

void TIdConnectionIntercept::ChainReceive(TStream& stream) {
    if (nextIntercept_ != nullptr) nextIntercept_->InterceptReceive(stream);
}

void TIdConnectionIntercept::ChainSend(TStream& stream) {
    if (nextIntercept_ != nullptr) nextIntercept_->InterceptSend(stream);
}

void TIdConnectionIntercept::InterceptConnect(TIdTCPConnection& connection) {
    boundConnection_ = &connection;
    if (OnConnect) OnConnect(*this);
    ChainConnect(connection);
}

void TIdConnectionIntercept::InterceptDisconnect() {
    ChainDisconnect();
    if (OnDisconnect) OnDisconnect(*this);
    // Cleared last, so the chained intercepts and OnDisconnect run while BoundConnection is still
    // set.
    boundConnection_ = nullptr;
}

void TIdConnectionIntercept::InterceptReceive(TStream& stream) {
    // The inner intercept sees received bytes first.
    ChainReceive(stream);
    if (OnReceive) {
        OnReceive(*this, stream);
        // The hook may leave the position anywhere; the rewind lets the next reader start at the
        // first byte.
        stream.SetPosition(0);
    }
}

void TIdConnectionIntercept::InterceptSend(TStream& stream) {
    if (OnSend) {
        OnSend(*this, stream);
        stream.SetPosition(0);
    }
    ChainSend(stream);
}

}  // namespace tarvex

namespace tarvex {

// --- InterceptingIOHandler -------------------------------------------------------------

void InterceptingIOHandler::ShutIO() {
    intercept_.InterceptDisconnect();
    inner_.ShutIO();
}

bool InterceptingIOHandler::WaitReadable(std::int32_t ms) { return !pending_.empty() || inner_.WaitReadable(ms); }

std::int32_t InterceptingIOHandler::takePending(void* address, std::int32_t n) {
    const auto k = static_cast<std::int32_t>(std::min<std::size_t>(pending_.size(), static_cast<std::size_t>(n)));
    std::memcpy(address, pending_.data(), static_cast<std::size_t>(k));
    pending_.erase(0, static_cast<std::size_t>(k));
    return k;
}

std::optional<std::int32_t> InterceptingIOHandler::deliver(void* address, std::int32_t n, std::int32_t received) {
    // A close or a failure is the transport's answer, not the intercept's.
    if (received <= 0) return received;
    // The hook may change the bytes and their count.
    chunk_.SetSize(received);
    chunk_.SetPosition(0);
    intercept_.InterceptReceive(chunk_);
    const std::int64_t size = chunk_.Size();
    if (size == 0) return std::nullopt;
    const auto k = static_cast<std::int32_t>(std::min<std::int64_t>(size, n));
    std::memcpy(address, chunk_.Memory(), static_cast<std::size_t>(k));
    pending_.assign(chunk_.Memory() + k, static_cast<std::size_t>(size - k));
    return k;
}

std::int32_t InterceptingIOHandler::ReceiveBytes(void* address, std::int32_t n) {
    if (!pending_.empty()) return takePending(address, n);
    for (;;) {
        chunk_.SetSize(n);
        const std::optional<std::int32_t> k = deliver(address, n, inner_.ReceiveBytes(chunk_.Memory(), n));
        if (k) return *k;
    }
}

std::optional<std::int32_t> InterceptingIOHandler::ReceiveWithin(void* address, std::int32_t n, std::int32_t ms) {
    if (!pending_.empty()) return takePending(address, n);
    for (;;) {
        chunk_.SetSize(n);
        const std::optional<std::int32_t> received = inner_.ReceiveWithin(chunk_.Memory(), n, ms);
        if (!received) return std::nullopt;
        // A chunk the intercept swallowed whole is waited past, as if it had not come.
        const std::optional<std::int32_t> k = deliver(address, n, *received);
        if (k) return *k;
    }
}

std::int32_t InterceptingIOHandler::SendBytes(const void* address, std::int32_t n) {
    TIdSimpleBuffer copy;
    copy.WriteBuffer(address, static_cast<std::size_t>(n));
    copy.SetPosition(0);
    intercept_.InterceptSend(copy);
    const char* bytes = copy.Memory();
    const std::int64_t size = copy.Size();
    std::int64_t pos = 0;
    while (pos < size) {
        const std::int32_t k = inner_.SendBytes(
            bytes + pos, static_cast<std::int32_t>(std::min<std::int64_t>(size - pos, std::numeric_limits<std::int32_t>::max())));
        if (k <= 0) return k;
        pos += k;
    }
    return n;
}

}  // namespace tarvex
