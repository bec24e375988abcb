// Connection output: sends through the intercept and transport, headed bodies, text,
// streams and buffered writing.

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

// --- Output ------------------------------------------------------------------------------

void TIdTCPConnection::WriteBytes(const void* address, std::int32_t n, bool now) {
    if (n <= 0 || address == nullptr) return;
    VerifyConnected(true, true);
    if (!IsConnected()) throw EIdNotConnected(kNotConnected);
    if (!now && outBuffer_) {
        outBuffer_->Seek(0, TSeekOrigin::soEnd);
        outBuffer_->WriteBuffer(address, static_cast<std::size_t>(n));
        if (outThreshold_ > 0 && outBuffer_->Size() >= outThreshold_) FlushBufferedWrite(outThreshold_);
        return;
    }
    // A direct send. Only an intercept needs the bytes in a stream of their own;
    // otherwise they leave from the caller's buffer.
    const char* bytes = static_cast<const char*>(address);
    std::int64_t size = n;
    std::optional<TIdSimpleBuffer> copy;
    if (intercept_ != nullptr) {
        copy.emplace();
        copy->WriteBuffer(address, static_cast<std::size_t>(n));
        copy->SetPosition(0);
        intercept_->InterceptSend(*copy);
        size = copy->Size();
        bytes = copy->Memory();
    }
    TIdStack& stack = Stack();
    std::int64_t pos = 0;
    while (pos < size) {
        TIdIOHandler* handler = ioHandler_;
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
    if (all) stream.SetPosition(0);
    const std::int64_t start = stream.Position();
    const std::int64_t end = count == 0 ? stream.Size() : start + count;
    const std::int64_t size = end - start;
    if (sizePrefix) WriteInt32(static_cast<std::int32_t>(size), true);
    const WorkBracket bracket(*this, TWorkMode::wmWrite, size);
    if (writeFromFile(stream, end)) return;
    std::vector<char> scratch(static_cast<std::size_t>(std::max<std::int64_t>(std::min<std::int64_t>(size, sendBufferSize_), 1)));
    for (;;) {
        const std::int64_t want =
            std::min<std::int64_t>(end - stream.Position(), static_cast<std::int64_t>(scratch.size()));
        if (want <= 0) break;
        const std::size_t got = stream.Read(scratch.data(), static_cast<std::size_t>(want));
        if (got == 0) throw EIdNoDataToRead(kNoDataToRead);
        WriteBytes(scratch.data(), static_cast<std::int32_t>(got), false);
    }
}

void TIdTCPConnection::BeginBufferedWrite(std::int32_t threshold) {
    outBuffer_ = std::make_unique<TIdSimpleBuffer>();
    outThreshold_ = threshold;
}

void TIdTCPConnection::FlushBufferedWrite(std::int32_t n) {
    if (!outBuffer_) return;
    const std::int64_t size = outBuffer_->Size();
    if (size == 0) return;
    if (n == -1 || n > size) {
        WriteBytes(outBuffer_->Memory(), static_cast<std::int32_t>(size), true);
        outBuffer_->Clear();
    } else {
        WriteBytes(outBuffer_->Memory(), n, true);
        outBuffer_->SkipBytes(n);
    }
}

void TIdTCPConnection::EndBufferedWrite() {
    // The write buffer goes also when the flush raises.
    TryFinally([this] { FlushBufferedWrite(-1); }, [this] { outBuffer_.reset(); });
}

void TIdTCPConnection::DiscardBufferedWrite() {
    if (outBuffer_) outBuffer_->Clear();
}

}  // namespace tarvex
