// Connection output: the direct send through the transport, headed bodies and text; the
// write buffer and the sending of streams and files are handed to their parts.

#include "connection/IdTCPConnection.h"

#include <algorithm>
#include <limits>

#include "connection/IdAntiFreezeBase.h"
#include "connection/IdIOHandler.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "errors/ScopeExit.h"
#include "stack/IdStack.h"

namespace tarvex {

// --- Output ------------------------------------------------------------------------------

void TIdTCPConnection::WriteBytes(const void* address, std::int32_t n, bool now) {
    if (n <= 0 || address == nullptr) return;
    VerifyConnected(true, true);
    if (!IsConnected()) throw EIdNotConnected(kNotConnected);
    if (!now && writeBuffer_.IsOpen()) {
        writeBuffer_.Append(address, n);
        return;
    }
    // A direct send, from the caller's buffer.
    const char* bytes = static_cast<const char*>(address);
    const std::int64_t size = n;
    TIdStack& stack = Stack();
    std::int64_t pos = 0;
    while (pos < size) {
        TIdIOHandler* handler = io_;
        if (handler == nullptr) throw EIdNotConnected(kNotConnected);
        // Every call is offered all the bytes not yet sent.
        const std::int32_t k = handler->SendBytes(
            bytes + pos, static_cast<std::int32_t>(std::min<std::int64_t>(size - pos, std::numeric_limits<std::int32_t>::max())));
        AntiFreezeStep(false, false);
        if (k == 0) transportClosed_.store(true);
        VerifyConnected(true, false);
        if (stack.CheckSocketResult(k, {kWsaEShutdown, kWsaEConnAborted, kWsaEConnReset})) {
            // The number of the failed send, not one the clean-up may leave behind.
            const std::int32_t error = stack.LastSocketError();
            CloseTransport();
            stack.ReportSocketError(error);
        }
        reportSent(k);
        pos += k;
    }
}

void TIdTCPConnection::reportSent(std::int32_t count) {
    const std::int64_t uncounted = std::min<std::int64_t>(count, uncountedSend_);
    uncountedSend_ -= uncounted;
    if (count > uncounted) ReportWork(TWorkMode::wmWrite, count - uncounted);
}

void TIdTCPConnection::WriteHeadedBody(std::string_view block, std::size_t headSize) {
    const WorkBracket bracket(*this, TWorkMode::wmWrite, static_cast<std::int64_t>(block.size() - headSize));
    // Bytes a write buffer keeps are not counted when they leave later, nor is the header.
    uncountedSend_ = static_cast<std::int64_t>(headSize);
    const ScopeExit reset([this]() noexcept { uncountedSend_ = 0; });
    WriteText(block);
}

void TIdTCPConnection::WriteText(std::string_view text) {
    if (!text.empty()) WriteBytes(text.data(), static_cast<std::int32_t>(text.size()), false);
}

void TIdTCPConnection::WriteLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text);
    line.append("\r\n");
    WriteText(line);
}

void TIdTCPConnection::WriteInt32(std::int32_t value, bool toNetworkOrder) {
    auto bits = static_cast<std::uint32_t>(value);
    if (toNetworkOrder) bits = Stack().HostToNetLong(bits);
    WriteBytes(&bits, sizeof bits, false);
}

void TIdTCPConnection::WriteFromStream(TStream& stream, bool all, bool sizePrefix, std::int64_t count) {
    fileSender_.WriteFromStream(stream, all, sizePrefix, count);
}

std::int64_t TIdTCPConnection::SendFile(const std::string& fileName, bool /*allowFastPath*/) {
    return fileSender_.SendFile(fileName);
}

void TIdTCPConnection::BeginBufferedWrite(std::int32_t threshold) { writeBuffer_.Begin(threshold); }

void TIdTCPConnection::FlushBufferedWrite(std::int32_t n) { writeBuffer_.Flush(n); }

void TIdTCPConnection::EndBufferedWrite() { writeBuffer_.End(); }

void TIdTCPConnection::DiscardBufferedWrite() { writeBuffer_.Discard(); }

}  // namespace tarvex
