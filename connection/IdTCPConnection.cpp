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

namespace {

[[noreturn]] void raiseNotEnoughData() { throw EIdNotEnoughDataInBuffer(kNotEnoughDataInBuffer); }

}  // namespace

// --- TIdSimpleBuffer -----------------------------------------------------------------

std::string TIdSimpleBuffer::TakeBytes(std::int64_t n) {
    if (n > Size()) raiseNotEnoughData();
    std::string bytes(Memory(), static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    SkipBytes(n);
    return bytes;
}

void TIdSimpleBuffer::SkipBytes(std::int64_t n) {
    const std::int64_t size = Size();
    if (n > size) raiseNotEnoughData();
    if (n == size) {
        Clear();
    } else if (n > 0) {
        const std::int64_t position = Position();
        std::memmove(Memory(), Memory() + n, static_cast<std::size_t>(size - n));
        SetSize(size - n);
        SetPosition(std::max<std::int64_t>(position - n, 0));
    }
    notifyRemoved(n);
}

void TIdSimpleBuffer::notifyRemoved(std::int64_t n) {
    if (removeNotify_) removeNotify_(*this, n);
}

// --- TIdManagedBuffer ----------------------------------------------------------------

std::int64_t TIdManagedBuffer::Seek(std::int64_t offset, TSeekOrigin origin) {
    // Positions of the whole block; the base's own end would be the unread count.
    std::int64_t raw = 0;
    switch (origin) {
        case TSeekOrigin::soBeginning:
            raw = TMemoryStream::Seek(offset + readOffset_, TSeekOrigin::soBeginning);
            break;
        case TSeekOrigin::soCurrent:
            raw = TMemoryStream::Seek(offset, TSeekOrigin::soCurrent);
            break;
        case TSeekOrigin::soEnd:
            raw = TMemoryStream::Seek(TMemoryStream::Size() + offset, TSeekOrigin::soBeginning);
            break;
    }
    if (raw < readOffset_) raw = TMemoryStream::Seek(readOffset_, TSeekOrigin::soBeginning);
    return raw - readOffset_;
}

void TIdManagedBuffer::SetSize(std::int64_t newSize) {
    TMemoryStream::SetSize(std::max<std::int64_t>(newSize, 0) + readOffset_);
}

std::string TIdManagedBuffer::TakeBytes(std::int64_t n) {
    if (n > UnreadCount()) raiseNotEnoughData();
    std::string bytes(UnreadData(), static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    SkipBytes(n);
    return bytes;
}

void TIdManagedBuffer::SkipBytes(std::int64_t n) {
    const std::int64_t unread = UnreadCount();
    if (n > unread) raiseNotEnoughData();
    if (n == unread) {
        EmptyBuffer();
    } else if (n > 0) {
        readOffset_ += n;
        if (readOffset_ >= PackThreshold) Compact();
    }
    notifyRemoved(n);
}

void TIdManagedBuffer::EmptyBuffer() {
    Clear();
    readOffset_ = 0;
}

void TIdManagedBuffer::Compact() {
    if (readOffset_ <= 0) return;
    const std::int64_t unread = UnreadCount();
    std::memmove(Memory(), Memory() + readOffset_, static_cast<std::size_t>(unread));
    readOffset_ = 0;
    TMemoryStream::SetSize(unread);
    TMemoryStream::Seek(0, TSeekOrigin::soBeginning);
}

void TIdManagedBuffer::Append(const void* bytes, std::size_t count) {
    TMemoryStream::Seek(TMemoryStream::Size(), TSeekOrigin::soBeginning);
    TMemoryStream::WriteBuffer(bytes, count);
}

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

// --- Input -------------------------------------------------------------------------------

void TIdTCPConnection::SetReadDeadline(std::int32_t ms) {
    hasReadDeadline_ = ms > 0;
    if (hasReadDeadline_) readDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

std::int32_t TIdTCPConnection::FillInputBuffer(bool raiseIfClosed, std::int32_t timeout, bool raiseOnTimeout) {
    return receive(raiseIfClosed, timeout, raiseOnTimeout, nullptr, 0);
}

std::int32_t TIdTCPConnection::receive(bool raiseIfClosed, std::int32_t timeout, bool raiseOnTimeout, TStream* direct,
                                       std::int64_t directMost) {
    if (timeout == -1) timeout = readTimeout_ == 0 ? TimeoutInfinite : readTimeout_;
    VerifyConnected(raiseIfClosed, false);
    if (!IsConnected()) {
        if (raiseIfClosed) throw EIdNotConnected(kNotConnected);
        return 0;
    }
    // Bytes bound for a stream may skip the input buffer, unless a hook on the received
    // bytes needs them in a stream of their own first.
    if (intercept_ != nullptr) direct = nullptr;
    std::int32_t n = 0;
    do {
        if (hasReadDeadline_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(readDeadline_ - std::chrono::steady_clock::now());
            const auto most = static_cast<std::int32_t>(std::clamp<std::int64_t>(left.count(), 0, std::numeric_limits<std::int32_t>::max()));
            if (timeout == TimeoutInfinite || timeout > most) timeout = most;
        }
        if (!ioHandler_->WaitReadable(timeout)) {
            if (raiseOnTimeout) throw EIdReadTimeout(kReadTimeout);
            return -1;
        }
        n = receiveOnce(raiseIfClosed, direct, directMost);
        // Bytes that went straight to a stream are delivered: a close right after them
        // is for the next read to find, as it would be with the bytes buffered.
        VerifyConnected(raiseIfClosed && !(direct != nullptr && n > 0), false);
    } while (n == 0 && IsConnected());
    return n;
}

std::int32_t TIdTCPConnection::receiveOnce(bool raiseIfClosed, TStream* direct, std::int64_t directMost) {
    TIdIOHandler* handler = ioHandler_;
    char idleBlock[kIdleReceiveBlock];
    const Landing landing = landingFor(direct, directMost, idleBlock);
    std::int32_t n = 0;
    if (handler == nullptr) {
        if (raiseIfClosed) throw EIdNotConnected(kNotConnected);
    } else {
        n = handler->ReceiveBytes(landing.bytes, landing.size);
    }
    if (n == 0) {
        transportClosed_.store(true);
        return 0;
    }
    TIdStack& stack = Stack();
    if (stack.CheckSocketResult(n, {kWsaEShutdown, kWsaEConnAborted})) {
        const std::int32_t error = stack.LastSocketError();
        CloseTransport();
        if (inBuffer_->UnreadCount() == 0) stack.ReportSocketError(error);
        return 0;
    }
    return deliver(landing.bytes, n, direct);
}

TIdTCPConnection::Landing TIdTCPConnection::landingFor(TStream* direct, std::int64_t directMost, char* idleBlock) {
    // A connection that waits with nothing unread (between requests, for as long as the
    // client likes) receives into a small block on the stack, so that it holds no
    // receive buffer while idle; the request line and header block of an ordinary
    // request arrive in it at once. Bytes that follow others (a long header block, a
    // body) go through a block of RecvBufferSize, given back once the input is used up;
    // a body read straight into its stream takes larger blocks.
    if (intercept_ != nullptr) {
        if (receiveChunk_ == nullptr) receiveChunk_ = std::make_unique<TIdSimpleBuffer>();
        if (receiveChunk_->Size() != recvBufferSize_) receiveChunk_->SetSize(recvBufferSize_);
        return Landing{receiveChunk_->Memory(), recvBufferSize_};
    }
    if (direct != nullptr) {
        const auto size = static_cast<std::int32_t>(std::min<std::int64_t>(
            std::max<std::int64_t>(recvBufferSize_, kBodyReceiveBlock), std::max<std::int64_t>(directMost, 1)));
        return Landing{receiveBlock(size), size};
    }
    if (inBuffer_->UnreadCount() > 0) return Landing{receiveBlock(recvBufferSize_), recvBufferSize_};
    receiveBlock_.reset();
    receiveBlockSize_ = 0;
    return Landing{idleBlock, std::min(recvBufferSize_, kIdleReceiveBlock)};
}

std::int32_t TIdTCPConnection::deliver(char* block, std::int32_t n, TStream* direct) {
    if (intercept_ != nullptr) {
        // The hook may change the bytes and their count.
        receiveChunk_->SetSize(n);
        receiveChunk_->SetPosition(0);
        intercept_->InterceptReceive(*receiveChunk_);
        n = static_cast<std::int32_t>(receiveChunk_->Size());
        block = receiveChunk_->Memory();
    }
    if (asciiFilter_) {
        for (std::int32_t i = 0; i < n; ++i) block[i] = static_cast<char>(block[i] & 0x7F);
    }
    if (direct != nullptr) {
        direct->WriteBuffer(block, static_cast<std::size_t>(n));
        // Counted as if they had passed through the input buffer.
        consumed_ += n;
        ReportWork(TWorkMode::wmRead, n);
    } else {
        inBuffer_->Append(block, static_cast<std::size_t>(n));
    }
    return n;
}

char* TIdTCPConnection::receiveBlock(std::int32_t size) {
    if (receiveBlockSize_ < size) {
        // Not zero-filled: only the bytes a receive writes are read back.
        receiveBlock_.reset(new char[static_cast<std::size_t>(size)]);
        receiveBlockSize_ = size;
    }
    return receiveBlock_.get();
}

void TIdTCPConnection::raiseLineTooLong() const {
    throw EIdReadLnMaxLineLengthExceeded(kReadLnMaxLineLengthExceeded);
}

std::string TIdTCPConnection::ReadLine(std::string_view terminator, std::int32_t timeout, std::int32_t maxLength) {
    if (maxLength == -1) maxLength = maxLineLength_;
    if (terminator.empty()) terminator = "\n";
    lastLineSplit_ = false;
    lastLineTimedOut_ = false;
    std::int64_t termPos = 0;   // 1-based from the first unread byte; 0: not found
    std::int64_t searched = 0;  // unread bytes already searched
    const auto overlap = static_cast<std::int64_t>(terminator.size()) - 1;
    for (;;) {
        const std::int64_t size = inBuffer_->UnreadCount();
        if (size > 0 && size > searched) {
            // Step back over the terminator's length so one split across two
            // receives is found; every other byte is searched once.
            const std::int64_t start = std::max<std::int64_t>(0, searched - overlap);
            const std::size_t found = FindInMemory(terminator, inBuffer_->UnreadData() + start,
                                                   static_cast<std::size_t>(size - start));
            if (found != 0) termPos = start + static_cast<std::int64_t>(found);
            searched = size;
        }
        if (maxLength != 0 && termPos - 1 > maxLength) {
            if (maxLineAction_ == TIdMaxLineAction::maException) raiseLineTooLong();
            lastLineSplit_ = true;
            return inBuffer_->TakeBytes(maxLength);
        }
        if (termPos > 0) break;
        if (maxLength != 0 && searched > maxLength) {
            if (maxLineAction_ == TIdMaxLineAction::maException) raiseLineTooLong();
            lastLineSplit_ = true;
            return inBuffer_->TakeBytes(maxLength);
        }
        VerifyConnected(true, true);
        if (FillInputBuffer(true, timeout, timeout == -1) <= 0) {
            lastLineTimedOut_ = true;
            return std::string();
        }
    }
    std::string line = inBuffer_->TakeBytes(termPos - 1 + static_cast<std::int64_t>(terminator.size()));
    line.resize(line.size() - terminator.size());
    if (terminator == "\n" && !line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void TIdTCPConnection::ReadExact(void* destination, std::int32_t n) {
    if (n <= 0 || destination == nullptr) return;
    while (inBuffer_->UnreadCount() < n) {
        FillInputBuffer(true, -1, true);
        VerifyConnected(true, true);
    }
    std::memcpy(destination, inBuffer_->UnreadData(), static_cast<std::size_t>(n));
    inBuffer_->SkipBytes(n);
}

std::int32_t TIdTCPConnection::ReadInt32(bool toHostOrder) {
    std::uint32_t value = 0;
    ReadExact(&value, sizeof value);
    if (toHostOrder) value = Stack().NetToHostLong(value);
    return static_cast<std::int32_t>(value);
}

void TIdTCPConnection::ReadIntoStream(TStream& stream, std::int64_t n, bool untilClosed, std::int64_t maxBytes) {
    if (n == -1 && !untilClosed) n = ReadInt32(true);
    if (!untilClosed && maxBytes > 0 && n > maxBytes) throw ReadLimitExceeded(kReadLimitExceeded);
    const WorkBracket bracket(*this, TWorkMode::wmRead, untilClosed ? 0 : n);
    // The bytes go from the input buffer to the stream as they arrive, so memory
    // follows what was received, one receive of RecvBufferSize at most at a time.
    std::int64_t taken = 0;
    const auto moveBuffered = [&](std::int64_t most) {
        const std::int64_t k = std::min(inBuffer_->UnreadCount(), most);
        if (k <= 0) return;
        stream.WriteBuffer(inBuffer_->UnreadData(), static_cast<std::size_t>(k));
        inBuffer_->SkipBytes(k);
        taken += k;
    };
    const auto readUntilClosed = [&] {
        for (;;) {
            const std::int64_t unread = inBuffer_->UnreadCount();
            if (maxBytes > 0 && taken + unread > maxBytes) throw ReadLimitExceeded(kReadLimitExceeded);
            moveBuffered(unread);
            if (!IsConnected()) return;
            FillInputBuffer(false, -1, true);
        }
    };
    const auto readCount = [&] {
        const std::int64_t count = std::max<std::int64_t>(n, 0);
        moveBuffered(count);
        // A close already known before the first wait ends the read quietly with fewer bytes.
        if (!IsConnected()) return;
        while (taken < count) {
            if (inBuffer_->UnreadCount() == 0 && intercept_ == nullptr) {
                // Nothing buffered: the bytes go from the socket to the stream in large
                // blocks, copied once.
                const std::int32_t got = receive(true, -1, true, &stream, count - taken);
                if (got <= 0) VerifyConnected(true, true);
                if (got > 0) taken += got;
                continue;
            }
            // A close now, with bytes still missing, raises EIdConnClosedGracefully.
            if (FillInputBuffer(true, -1, true) <= 0) VerifyConnected(true, true);
            moveBuffered(count - taken);
        }
    };
    // Whatever ends the read, no byte past what it wrote stays in the stream.
    TryFinally([&] { untilClosed ? readUntilClosed() : readCount(); },
               [&stream] {
                   const std::int64_t position = stream.Position();
                   if (stream.Size() > position) stream.SetSize(position);
               });
}

template <class Sink>
std::int32_t TIdTCPConnection::captureLinesInto(Sink&& sink, std::string_view delimiter, bool dotUnstuff,
                                                std::int64_t maxBytes) {
    std::int32_t count = 0;
    const WorkBracket bracket(*this, TWorkMode::wmRead, 0);
    const std::int64_t start = consumed_;
    for (;;) {
        std::string line = ReadLine("\n", -1, -1);
        if (line == delimiter) break;
        // Checked after each line, so the lines held never pass the cap by more than one line.
        if (maxBytes > 0 && consumed_ - start > maxBytes) throw ReadLimitExceeded(kReadLimitExceeded);
        if (dotUnstuff && line.size() >= 2 && line[0] == '.' && line[1] == '.') line.erase(0, 1);
        ++count;
        sink(line);
    }
    return count;
}

std::int32_t TIdTCPConnection::CaptureLines(TStrings* destination, std::string_view delimiter, bool dotUnstuff,
                                            std::int64_t maxBytes) {
    return captureLinesInto(
        [destination](std::string& line) {
            if (destination != nullptr) destination->Add(std::move(line));
        },
        delimiter, dotUnstuff, maxBytes);
}

std::int32_t TIdTCPConnection::CaptureLines(TStream* destination, std::string_view delimiter, bool dotUnstuff,
                                            std::int64_t maxBytes) {
    return captureLinesInto(
        [destination](std::string& line) {
            if (destination == nullptr) return;
            line += "\r\n";
            destination->WriteText(line);
        },
        delimiter, dotUnstuff, maxBytes);
}

std::int32_t TIdTCPConnection::CaptureLines(std::nullptr_t, std::string_view delimiter, bool dotUnstuff,
                                            std::int64_t maxBytes) {
    return captureLinesInto([](std::string&) {}, delimiter, dotUnstuff, maxBytes);
}

std::string TIdTCPConnection::TakeInputBuffer() {
    if (IsConnected()) FillInputBuffer(false, -1, true);
    return inBuffer_->TakeBytes(inBuffer_->UnreadCount());
}

std::int64_t TIdTCPConnection::DiscardInput(std::int64_t maxBytes, std::int32_t pause) {
    std::int64_t dropped = 0;
    while (dropped < maxBytes) {
        const std::int64_t buffered = std::min(inBuffer_->UnreadCount(), maxBytes - dropped);
        if (buffered > 0) {
            inBuffer_->SkipBytes(buffered);
            dropped += buffered;
        } else if (!IsConnected() || FillInputBuffer(false, pause, false) <= 0) {
            break;
        }
    }
    return dropped;
}

std::string TIdTCPConnection::ReadUntilClosed() {
    std::string result;
    const WorkBracket bracket(*this, TWorkMode::wmRead, 0);
    while (IsConnected()) result += TakeInputBuffer();
    result += inBuffer_->TakeBytes(inBuffer_->UnreadCount());
    return result;
}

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
    std::unique_ptr<TIdSimpleBuffer> copy;
    if (intercept_ != nullptr) {
        copy = std::make_unique<TIdSimpleBuffer>();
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
    TryFinally(
        [&] {
            uncountedSend_ = static_cast<std::int64_t>(headSize);
            WriteText(block);
        },
        [this] { uncountedSend_ = 0; });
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

bool TIdTCPConnection::writeFromFile(TStream& stream, std::int64_t end) {
    // An intercept must see the bytes and an open write buffer gathers them; either
    // needs them read. So does a transport that cannot send from a file.
    if (intercept_ != nullptr || outBuffer_ || ioHandler_ == nullptr || !ioHandler_->CanSendFromFile()) return false;
    const std::optional<FileSpan> span = stream.FileSpanFromPosition();
    if (!span) return false;
    TIdStack& stack = Stack();
    const SendFileSignalHold hold;  // once for the whole body, not per call
    const std::int64_t total = end - stream.Position();
    std::int64_t sent = 0;
    // The chunks and the calls within them are those of the read-and-send path, so the
    // work events come out the same.
    while (sent < total) {
        const std::int64_t chunk = std::min<std::int64_t>({total - sent, sendBufferSize_, span->count - sent});
        if (chunk <= 0) throw EIdNoDataToRead(kNoDataToRead);
        VerifyConnected(true, true);
        if (!IsConnected()) throw EIdNotConnected(kNotConnected);
        std::int64_t done = 0;
        while (done < chunk) {
            TIdIOHandler* handler = ioHandler_;
            if (handler == nullptr) throw EIdNotConnected(kNotConnected);
            const std::int32_t k =
                handler->SendFromFile(span->fd, span->offset + sent + done, static_cast<std::int32_t>(chunk - done));
            AntiFreezeStep(false, false);
            // Nothing at that offset: the file was cut short while it was being sent.
            if (k == 0) {
                stream.Seek(done, TSeekOrigin::soCurrent);
                throw EIdNoDataToRead(kNoDataToRead);
            }
            VerifyConnected(true, false);
            if (stack.CheckSocketResult(k, {kWsaEIntr, kWsaEShutdown, kWsaEConnAborted, kWsaEConnReset})) {
                const std::int32_t error = stack.LastSocketError();
                // A signal that came before any byte went: nothing happened, so ask again.
                if (error == kWsaEIntr) continue;
                CloseTransport();
                stack.ReportSocketError(error);
            }
            ReportWork(TWorkMode::wmWrite, k);
            done += k;
        }
        sent += chunk;
        stream.Seek(chunk, TSeekOrigin::soCurrent);
    }
    return true;
}

std::int64_t TIdTCPConnection::SendFile(const std::string& fileName, bool /*allowFastPath*/) {
    if (!FileExists(fileName)) throw EIdFileNotFound(Format(kFileNotFound, fileName));
    // The bytes leave straight from the file wherever the stack can send from files
    // (WriteFromStream decides), the fast path allowed or not: there is no other.
    TFileStream file(fileName);
    WriteFromStream(file, true, false, 0);
    return file.Size();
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
