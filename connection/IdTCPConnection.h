#pragma once
// The buffered byte pipe over one connected socket: lines, exact byte counts and
// streams in; texts, lines, buffers and streams out, with a write buffer that
// sends a whole header block at once. Used by one thread at a time; the only
// action from another thread is CloseTransport (the server's shutdown).
//
// The connection keeps the transport, its state and the direct send; each of its other
// jobs is a part with its own fields, to which its operations hand the call: the input
// side (ConnectionInput), the write buffer (WriteBuffer) and the sending of streams and
// files (FileSender). An installed intercept wraps the I/O handler (InterceptingIOHandler).

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "connection/ConnectionInput.h"
#include "connection/FileSender.h"
#include "connection/IdBuffers.h"
#include "connection/IdComponent.h"
#include "connection/WriteBuffer.h"
#include "text/Streams.h"

namespace tarvex {

class InterceptingIOHandler;
class TIdConnectionIntercept;
class TIdIOHandler;
class TIdIOHandlerSocket;
class TStrings;

class TIdTCPConnection : public TIdComponent {
public:
    static constexpr std::int32_t kIdleReceiveBlock = ConnectionInput::kIdleReceiveBlock;

    TIdTCPConnection();
    // Closes the transport and frees an owned I/O handler.
    ~TIdTCPConnection() override;

    // Operations in their slot order.
    virtual void NotifyDisconnected();
    virtual void ResetInput();
    virtual std::string ReadUntilClosed();
    // Raises EIdConnClosedGracefully when the connection is closed, raiseIfClosed
    // is set and no unread byte waits (or ignoreBuffer is set); runs the
    // disconnect events once at the first check after a close.
    virtual void VerifyConnected(bool raiseIfClosed, bool ignoreBuffer);
    virtual void PollForClose(bool raiseIfClosed);
    [[nodiscard]] virtual bool IsConnected();
    // Status events, transport closed, owned I/O handler freed, OnDisconnected.
    virtual void DropConnection();
    // Closes the transport without events; safe to call from another thread.
    virtual void CloseTransport();
    // The only place bytes are received. Bytes appended (> 0), 0 when closed,
    // -1 when the wait passed and raiseOnTimeout is false. timeout -1 stands for
    // ReadTimeout, TimeoutInfinite for no limit.
    virtual std::int32_t FillInputBuffer(bool raiseIfClosed, std::int32_t timeout, bool raiseOnTimeout);
    // terminator: empty means LF (then a CR before it is removed too); maxLength:
    // -1 means MaxLineLength, 0 no limit.
    virtual std::string ReadLine(std::string_view terminator = "\n", std::int32_t timeout = -1,
                                 std::int32_t maxLength = -1);
    // ReadLine into line, whose memory is kept for the next line.
    void ReadLineInto(std::string& line, std::string_view terminator = "\n", std::int32_t timeout = -1,
                      std::int32_t maxLength = -1) {
        input_.ReadLineInto(line, terminator, timeout, maxLength);
    }
    virtual void WriteText(std::string_view text);
    virtual void WriteLine(std::string_view text = {});
    // Sends the stream from its start (all) or its position, count bytes (0: to
    // the end), optionally preceded by a 4-byte big-endian size.
    virtual void WriteFromStream(TStream& stream, bool all = true, bool sizePrefix = false, std::int64_t count = 0);
    // Bytes sent; raises EIdFileNotFound for a missing file. The file leaves through
    // WriteFromStream, straight from the file where the stack can, whatever allowFastPath says.
    virtual std::int64_t SendFile(const std::string& fileName, bool allowFastPath = false);

    // Input
    void ReadExact(void* destination, std::int32_t n);
    std::int32_t ReadInt32(bool toHostOrder = true);
    // n bytes, or every byte until the peer closes (untilClosed); n -1 without
    // untilClosed: a 4-byte big-endian count comes first. The stream grows as bytes
    // arrive, never by the count announced, and receives at most n bytes. maxBytes
    // (0: none) caps what the read may take: a count above it raises
    // ReadLimitExceeded before anything is read, a read until closed raises it as
    // soon as more have arrived.
    void ReadIntoStream(TStream& stream, std::int64_t n = -1, bool untilClosed = false, std::int64_t maxBytes = 0);
    // Reads lines up to the delimiter line (not stored); returns the count stored.
    // With dotUnstuff a line beginning with ".." loses its first dot. The string
    // list receives each line, the stream each line with CR LF; without a
    // destination the lines are dropped. maxBytes (0: none) caps the bytes the
    // lines and their line ends take, the delimiter line's included; past it
    // ReadLimitExceeded is raised.
    std::int32_t CaptureLines(TStrings* destination, std::string_view delimiter = {}, bool dotUnstuff = true,
                              std::int64_t maxBytes = 0);
    std::int32_t CaptureLines(TStream* destination, std::string_view delimiter = {}, bool dotUnstuff = true,
                              std::int64_t maxBytes = 0);
    std::int32_t CaptureLines(std::nullptr_t, std::string_view delimiter = {}, bool dotUnstuff = true,
                              std::int64_t maxBytes = 0);
    std::string TakeInputBuffer();
    // Reads and drops what the peer sends until it pauses for pause milliseconds,
    // closes, or maxBytes were dropped; returns the count dropped.
    std::int64_t DiscardInput(std::int64_t maxBytes, std::int32_t pause);

    // Output
    // Sends n bytes, or gathers them in the write buffer when one is open and now is false.
    void WriteBytes(const void* address, std::int32_t n, bool now = false);
    void WriteInt32(std::int32_t value, bool toNetworkOrder = true);
    // The first headSize bytes of block (a header block) and the body after them, sent
    // together like WriteText, inside a write bracket sized to the body: progress counts
    // the body's bytes only, as when the header block goes first and the body follows
    // through WriteFromStream.
    void WriteHeadedBody(std::string_view block, std::size_t headSize);
    // Threshold <= 0: nothing leaves before EndBufferedWrite, which sends all in one send.
    void BeginBufferedWrite(std::int32_t threshold = -1);
    void FlushBufferedWrite(std::int32_t n = -1);
    void EndBufferedWrite();
    void DiscardBufferedWrite();
    [[nodiscard]] bool BufferedWriteOpen() const { return writeBuffer_.IsOpen(); }

    // The transport. A referenced handler is not freed by the connection; an
    // adopted one (OwnsIOHandler) is freed on DropConnection and with the connection.
    [[nodiscard]] TIdIOHandler* IOHandler() const { return ioHandler_; }
    void SetIOHandler(TIdIOHandler* handler);
    void SetIOHandler(std::unique_ptr<TIdIOHandler> handler);
    [[nodiscard]] bool OwnsIOHandler() const { return ownedIOHandler_ != nullptr; }
    [[nodiscard]] TIdIOHandlerSocket* SocketIOHandler() const { return socketIOHandler_; }
    // The peer's address as its I/O handler knows it; empty without one.
    [[nodiscard]] std::string RemoteAddress() const;

    [[nodiscard]] TIdConnectionIntercept* Intercept() const { return intercept_; }
    // Wraps the I/O handler in an intercepting one (nullptr: unwraps).
    void SetIntercept(TIdConnectionIntercept* intercept);
    // The connection keeps and frees this intercept.
    void AdoptIntercept(std::unique_ptr<TIdConnectionIntercept> intercept);
    // The handler the connection reads and writes through: the I/O handler, or the
    // intercepting one over it while an intercept is installed.
    [[nodiscard]] TIdIOHandler* TransportHandler() const { return io_; }

    [[nodiscard]] bool ASCIIFilter() const { return input_.ASCIIFilter(); }
    void SetASCIIFilter(bool value) { input_.SetASCIIFilter(value); }
    [[nodiscard]] std::int32_t MaxLineLength() const { return input_.MaxLineLength(); }
    void SetMaxLineLength(std::int32_t value) { input_.SetMaxLineLength(value); }
    [[nodiscard]] TIdMaxLineAction MaxLineAction() const { return input_.MaxLineAction(); }
    void SetMaxLineAction(TIdMaxLineAction value) { input_.SetMaxLineAction(value); }
    [[nodiscard]] std::int32_t ReadTimeout() const { return input_.ReadTimeout(); }
    void SetReadTimeout(std::int32_t value) { input_.SetReadTimeout(value); }
    // A limit on every wait for input from now on, whatever its own: once ms
    // milliseconds have passed, a wait ends as one whose time passed (EIdReadTimeout
    // where the caller raises on a time-out). 0 lifts it.
    void SetReadDeadline(std::int32_t ms) { input_.SetReadDeadline(ms); }
    [[nodiscard]] std::int32_t RecvBufferSize() const { return input_.RecvBufferSize(); }
    // At least 1.
    void SetRecvBufferSize(std::int32_t value) { input_.SetRecvBufferSize(value); }
    [[nodiscard]] std::int32_t SendBufferSize() const { return fileSender_.SendBufferSize(); }
    void SetSendBufferSize(std::int32_t value) { fileSender_.SetSendBufferSize(value); }
    static constexpr std::int64_t kSendFilePiece = FileSender::kSendFilePiece;

    [[nodiscard]] bool LastLineSplit() const { return input_.LastLineSplit(); }
    [[nodiscard]] bool LastLineTimedOut() const { return input_.LastLineTimedOut(); }
    [[nodiscard]] bool TransportClosed() const { return transportClosed_.load(); }
    // Unread bytes waiting in the input buffer.
    [[nodiscard]] std::int64_t InputBufferSize() const { return input_.UnreadCount(); }
    [[nodiscard]] TIdManagedBuffer& InBuffer() { return input_.InBuffer(); }

    TNotifyEvent OnDisconnected;

private:
    // The parts receive, and send from files, through the transport handler and mark
    // the transport closed as the connection does.
    friend class ConnectionInput;
    friend class FileSender;

    void freeOwnedIOHandler();
    // Points io_ at the handler, wrapped when an intercept is installed; called under
    // transportLock_. Returns the wrapper it replaced, to be freed outside the lock.
    std::unique_ptr<InterceptingIOHandler> rewrap();
    // Write progress of a send call's count, less the header bytes WriteHeadedBody
    // leaves uncounted.
    void reportSent(std::int32_t count);

    ConnectionInput input_{*this};
    WriteBuffer writeBuffer_{*this};
    FileSender fileSender_{*this};
    // Bytes at the front of the coming sends that count as no write work (WriteHeadedBody).
    std::int64_t uncountedSend_ = 0;

    // transportLock_ guards replacing or freeing the I/O handler and the intercept
    // against CloseTransport from another thread; the owning thread reads both freely.
    std::mutex transportLock_;
    TIdIOHandler* ioHandler_ = nullptr;
    std::unique_ptr<TIdIOHandler> ownedIOHandler_;
    TIdIOHandlerSocket* socketIOHandler_ = nullptr;
    TIdConnectionIntercept* intercept_ = nullptr;
    std::unique_ptr<TIdConnectionIntercept> ownedIntercept_;
    // The handler every receive, send and close goes through: ioHandler_, or the
    // intercepting wrapper over it.
    TIdIOHandler* io_ = nullptr;
    std::unique_ptr<InterceptingIOHandler> intercepting_;
    // Set by a receive or send of 0 and by CloseTransport (from any thread).
    std::atomic<bool> transportClosed_{false};
};

}  // namespace tarvex
