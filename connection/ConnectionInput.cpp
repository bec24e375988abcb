// Connection input: filling the buffer from the transport, lines, exact counts, streams,
// capture and discard.

#include "connection/ConnectionInput.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "connection/IdIOHandler.h"
#include "connection/IdTCPConnection.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "errors/ScopeExit.h"
#include "stack/IdStack.h"
#include "text/IdGlobal.h"
#include "text/RunTime.h"
#include "text/StringList.h"

namespace tarvex {

ConnectionInput::ConnectionInput(TIdTCPConnection& connection)
    : connection_(connection), inBuffer_(std::make_unique<TIdManagedBuffer>([this](TIdSimpleBuffer&, std::int64_t n) {
          // Read progress counts the bytes the reader consumes.
          consumed_ += n;
          connection_.ReportWork(TWorkMode::wmRead, n);
      })) {}

void ConnectionInput::SetRecvBufferSize(std::int32_t value) { recvBufferSize_ = std::max<std::int32_t>(value, 1); }

void ConnectionInput::SetReadDeadline(std::int32_t ms) {
    hasReadDeadline_ = ms > 0;
    if (hasReadDeadline_) readDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

std::int32_t ConnectionInput::receive(bool raiseIfClosed, std::int32_t timeout, bool raiseOnTimeout, TStream* direct,
                                      std::int64_t directMost) {
    if (timeout == -1) timeout = readTimeout_ == 0 ? TimeoutInfinite : readTimeout_;
    connection_.VerifyConnected(raiseIfClosed, false);
    if (!connection_.IsConnected()) {
        if (raiseIfClosed) throw EIdNotConnected(kNotConnected);
        return 0;
    }
    std::int32_t n = 0;
    do {
        if (hasReadDeadline_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(readDeadline_ - std::chrono::steady_clock::now());
            const auto most = static_cast<std::int32_t>(std::clamp<std::int64_t>(left.count(), 0, std::numeric_limits<std::int32_t>::max()));
            if (timeout == TimeoutInfinite || timeout > most) timeout = most;
        }
        const std::optional<std::int32_t> received = receiveOnce(raiseIfClosed, timeout, direct, directMost);
        if (!received) {
            if (raiseOnTimeout) throw EIdReadTimeout(kReadTimeout);
            return -1;
        }
        n = *received;
        // Bytes that went straight to a stream are delivered: a close right after them
        // is for the next read to find, as it would be with the bytes buffered.
        connection_.VerifyConnected(raiseIfClosed && !(direct != nullptr && n > 0), false);
    } while (n == 0 && connection_.IsConnected());
    return n;
}

std::optional<std::int32_t> ConnectionInput::receiveOnce(bool raiseIfClosed, std::int32_t timeout, TStream* direct,
                                                         std::int64_t directMost) {
    TIdIOHandler* handler = connection_.io_;
    char idleBlock[kIdleReceiveBlock];
    const Landing landing = landingFor(direct, directMost, idleBlock);
    std::int32_t n = 0;
    if (handler == nullptr) {
        if (raiseIfClosed) throw EIdNotConnected(kNotConnected);
    } else {
        const std::optional<std::int32_t> received = handler->ReceiveWithin(landing.bytes, landing.size, timeout);
        if (!received) return std::nullopt;
        n = *received;
    }
    if (n == 0) {
        connection_.transportClosed_.store(true);
        return 0;
    }
    TIdStack& stack = TIdTCPConnection::Stack();
    if (stack.CheckSocketResult(n, {kWsaEShutdown, kWsaEConnAborted})) {
        const std::int32_t error = stack.LastSocketError();
        connection_.CloseTransport();
        if (inBuffer_->UnreadCount() == 0) stack.ReportSocketError(error);
        return 0;
    }
    return deliver(landing.bytes, n, direct);
}

ConnectionInput::Landing ConnectionInput::landingFor(TStream* direct, std::int64_t directMost, char* idleBlock) {
    // A connection that waits with nothing unread (between requests, for as long as the
    // client likes) receives into a small block on the stack, so that it holds no
    // receive buffer while idle; the request line and header block of an ordinary
    // request arrive in it at once. Bytes that follow others (a long header block, a
    // body) go through a block of RecvBufferSize, given back once the input is used up;
    // a body read straight into its stream takes larger blocks.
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

std::int32_t ConnectionInput::deliver(char* block, std::int32_t n, TStream* direct) {
    if (asciiFilter_) {
        for (std::int32_t i = 0; i < n; ++i) block[i] = static_cast<char>(block[i] & 0x7F);
    }
    if (direct != nullptr) {
        direct->WriteBuffer(block, static_cast<std::size_t>(n));
        // Counted as if they had passed through the input buffer.
        consumed_ += n;
        connection_.ReportWork(TWorkMode::wmRead, n);
    } else {
        inBuffer_->Append(block, static_cast<std::size_t>(n));
    }
    return n;
}

char* ConnectionInput::receiveBlock(std::int32_t size) {
    if (receiveBlockSize_ < size) {
        // Not zero-filled: only the bytes a receive writes are read back.
        receiveBlock_.reset(new char[static_cast<std::size_t>(size)]);
        receiveBlockSize_ = size;
    }
    return receiveBlock_.get();
}

void ConnectionInput::raiseLineTooLong() {
    throw EIdReadLnMaxLineLengthExceeded(kReadLnMaxLineLengthExceeded);
}

std::string ConnectionInput::ReadLine(std::string_view terminator, std::int32_t timeout, std::int32_t maxLength) {
    std::string line;
    ReadLineInto(line, terminator, timeout, maxLength);
    return line;
}

void ConnectionInput::ReadLineInto(std::string& line, std::string_view terminator, std::int32_t timeout,
                                   std::int32_t maxLength) {
    line.clear();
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
            inBuffer_->TakeBytesInto(line, maxLength);
            return;
        }
        if (termPos > 0) break;
        if (maxLength != 0 && searched > maxLength) {
            if (maxLineAction_ == TIdMaxLineAction::maException) raiseLineTooLong();
            lastLineSplit_ = true;
            inBuffer_->TakeBytesInto(line, maxLength);
            return;
        }
        connection_.VerifyConnected(true, true);
        if (connection_.FillInputBuffer(true, timeout, timeout == -1) <= 0) {
            lastLineTimedOut_ = true;
            return;
        }
    }
    inBuffer_->TakeBytesInto(line, termPos - 1 + static_cast<std::int64_t>(terminator.size()));
    line.resize(line.size() - terminator.size());
    if (terminator == "\n" && !line.empty() && line.back() == '\r') line.pop_back();
}

void ConnectionInput::ReadExact(void* destination, std::int32_t n) {
    if (n <= 0 || destination == nullptr) return;
    while (inBuffer_->UnreadCount() < n) {
        connection_.FillInputBuffer(true, -1, true);
        connection_.VerifyConnected(true, true);
    }
    std::memcpy(destination, inBuffer_->UnreadData(), static_cast<std::size_t>(n));
    inBuffer_->SkipBytes(n);
}

void ConnectionInput::ReadIntoStream(TStream& stream, std::int64_t n, bool untilClosed, std::int64_t maxBytes) {
    if (n == -1 && !untilClosed) n = connection_.ReadInt32(true);
    if (!untilClosed && maxBytes > 0 && n > maxBytes) throw ReadLimitExceeded(kReadLimitExceeded);
    const WorkBracket bracket(connection_, TWorkMode::wmRead, untilClosed ? 0 : n);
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
            if (!connection_.IsConnected()) return;
            connection_.FillInputBuffer(false, -1, true);
        }
    };
    const auto readCount = [&] {
        const std::int64_t count = std::max<std::int64_t>(n, 0);
        moveBuffered(count);
        // A close already known before the first wait ends the read quietly with fewer bytes.
        if (!connection_.IsConnected()) return;
        while (taken < count) {
            if (inBuffer_->UnreadCount() == 0) {
                // Nothing buffered: the bytes go from the socket to the stream in large
                // blocks, copied once.
                const std::int32_t got = receive(true, -1, true, &stream, count - taken);
                if (got <= 0) connection_.VerifyConnected(true, true);
                if (got > 0) taken += got;
                continue;
            }
            // A close now, with bytes still missing, raises EIdConnClosedGracefully.
            if (connection_.FillInputBuffer(true, -1, true) <= 0) connection_.VerifyConnected(true, true);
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
std::int32_t ConnectionInput::captureLinesInto(Sink&& sink, std::string_view delimiter, bool dotUnstuff,
                                               std::int64_t maxBytes) {
    std::int32_t count = 0;
    const WorkBracket bracket(connection_, TWorkMode::wmRead, 0);
    const std::int64_t start = consumed_;
    for (;;) {
        std::string line = connection_.ReadLine("\n", -1, -1);
        if (line == delimiter) break;
        // Checked after each line, so the lines held never pass the cap by more than one line.
        if (maxBytes > 0 && consumed_ - start > maxBytes) throw ReadLimitExceeded(kReadLimitExceeded);
        if (dotUnstuff && line.size() >= 2 && line[0] == '.' && line[1] == '.') line.erase(0, 1);
        ++count;
        sink(line);
    }
    return count;
}

std::int32_t ConnectionInput::CaptureLines(TStrings* destination, std::string_view delimiter, bool dotUnstuff,
                                           std::int64_t maxBytes) {
    return captureLinesInto(
        [destination](std::string& line) {
            if (destination != nullptr) destination->Add(std::move(line));
        },
        delimiter, dotUnstuff, maxBytes);
}

std::int32_t ConnectionInput::CaptureLines(TStream* destination, std::string_view delimiter, bool dotUnstuff,
                                           std::int64_t maxBytes) {
    return captureLinesInto(
        [destination](std::string& line) {
            if (destination == nullptr) return;
            line += "\r\n";
            destination->WriteText(line);
        },
        delimiter, dotUnstuff, maxBytes);
}

std::string ConnectionInput::TakeInputBuffer() {
    if (connection_.IsConnected()) connection_.FillInputBuffer(false, -1, true);
    return inBuffer_->TakeBytes(inBuffer_->UnreadCount());
}

std::int64_t ConnectionInput::DiscardInput(std::int64_t maxBytes, std::int32_t pause) {
    std::int64_t dropped = 0;
    while (dropped < maxBytes) {
        const std::int64_t buffered = std::min(inBuffer_->UnreadCount(), maxBytes - dropped);
        if (buffered > 0) {
            inBuffer_->SkipBytes(buffered);
            dropped += buffered;
        } else if (!connection_.IsConnected() || connection_.FillInputBuffer(false, pause, false) <= 0) {
            break;
        }
    }
    return dropped;
}

std::string ConnectionInput::ReadUntilClosed() {
    std::string result;
    const WorkBracket bracket(connection_, TWorkMode::wmRead, 0);
    while (connection_.IsConnected()) result += connection_.TakeInputBuffer();
    result += inBuffer_->TakeBytes(inBuffer_->UnreadCount());
    return result;
}

}  // namespace tarvex
