#pragma once
// The input side of a connection: the input buffer and where each receive lands, the
// receive loop, and the reads built on the buffer (lines, exact counts, streams,
// captured lines). Part of TIdTCPConnection, which hands its input operations here;
// the state checks and the transport stay with the connection.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "connection/IdBuffers.h"

namespace tarvex {

class TIdTCPConnection;
class TStrings;
class TStream;

enum class TIdMaxLineAction { maException, maSplit };

class ConnectionInput {
public:
    // A receive with nothing unread (a connection waiting for its next request) asks
    // for at most this many bytes, into a block on the stack: an ordinary request
    // arrives in it whole, and a waiting connection holds no receive buffer.
    static constexpr std::int32_t kIdleReceiveBlock = 2048;

    explicit ConnectionInput(TIdTCPConnection& connection);

    std::int32_t FillInputBuffer(bool raiseIfClosed, std::int32_t timeout, bool raiseOnTimeout) {
        return receive(raiseIfClosed, timeout, raiseOnTimeout, nullptr, 0);
    }
    std::string ReadLine(std::string_view terminator, std::int32_t timeout, std::int32_t maxLength);
    // ReadLine into line, whose memory is kept for the next line.
    void ReadLineInto(std::string& line, std::string_view terminator, std::int32_t timeout, std::int32_t maxLength);
    void ReadExact(void* destination, std::int32_t n);
    void ReadIntoStream(TStream& stream, std::int64_t n, bool untilClosed, std::int64_t maxBytes);
    std::int32_t CaptureLines(TStrings* destination, std::string_view delimiter, bool dotUnstuff,
                              std::int64_t maxBytes);
    std::int32_t CaptureLines(TStream* destination, std::string_view delimiter, bool dotUnstuff,
                              std::int64_t maxBytes);
    std::string TakeInputBuffer();
    std::int64_t DiscardInput(std::int64_t maxBytes, std::int32_t pause);
    std::string ReadUntilClosed();

    [[nodiscard]] TIdManagedBuffer& InBuffer() { return *inBuffer_; }
    [[nodiscard]] std::int64_t UnreadCount() const { return inBuffer_->UnreadCount(); }

    [[nodiscard]] bool ASCIIFilter() const { return asciiFilter_; }
    void SetASCIIFilter(bool value) { asciiFilter_ = value; }
    [[nodiscard]] std::int32_t MaxLineLength() const { return maxLineLength_; }
    void SetMaxLineLength(std::int32_t value) { maxLineLength_ = value; }
    [[nodiscard]] TIdMaxLineAction MaxLineAction() const { return maxLineAction_; }
    void SetMaxLineAction(TIdMaxLineAction value) { maxLineAction_ = value; }
    [[nodiscard]] std::int32_t ReadTimeout() const { return readTimeout_; }
    void SetReadTimeout(std::int32_t value) { readTimeout_ = value; }
    void SetReadDeadline(std::int32_t ms);
    [[nodiscard]] std::int32_t RecvBufferSize() const { return recvBufferSize_; }
    void SetRecvBufferSize(std::int32_t value);
    [[nodiscard]] bool LastLineSplit() const { return lastLineSplit_; }
    [[nodiscard]] bool LastLineTimedOut() const { return lastLineTimedOut_; }

private:
    // FillInputBuffer's work; with direct set the bytes go to that stream instead of
    // the input buffer, at most directMost of them.
    std::int32_t receive(bool raiseIfClosed, std::int32_t timeout, bool raiseOnTimeout, TStream* direct,
                         std::int64_t directMost);
    // One receive that waits at most timeout: bytes delivered (> 0), 0 when closed (a
    // tolerated failure closes the transport too), nothing when the time passed first.
    std::optional<std::int32_t> receiveOnce(bool raiseIfClosed, std::int32_t timeout, TStream* direct,
                                            std::int64_t directMost);
    // Where one receive lands and how much it asks for.
    struct Landing {
        char* bytes;
        std::int32_t size;
    };
    Landing landingFor(TStream* direct, std::int64_t directMost, char* idleBlock);
    // Received bytes through the filter into the stream or the input buffer; the count.
    std::int32_t deliver(char* block, std::int32_t n, TStream* direct);
    // The receive block of at least size bytes, kept until the connection next waits
    // with nothing unread.
    char* receiveBlock(std::int32_t size);
    template <class Sink>
    std::int32_t captureLinesInto(Sink&& sink, std::string_view delimiter, bool dotUnstuff, std::int64_t maxBytes);
    [[noreturn]] static void raiseLineTooLong();

    TIdTCPConnection& connection_;
    std::unique_ptr<TIdManagedBuffer> inBuffer_;
    // A body read straight into its stream asks for up to this many bytes per receive.
    static constexpr std::int64_t kBodyReceiveBlock = 256 * 1024;
    std::unique_ptr<char[]> receiveBlock_;
    std::int32_t receiveBlockSize_ = 0;
    // Bytes consumed from the input buffer over the connection's life.
    std::int64_t consumed_ = 0;

    bool asciiFilter_ = false;
    std::int32_t maxLineLength_ = 16384;
    TIdMaxLineAction maxLineAction_ = TIdMaxLineAction::maException;
    std::int32_t readTimeout_ = 0;
    bool hasReadDeadline_ = false;
    std::chrono::steady_clock::time_point readDeadline_;
    std::int32_t recvBufferSize_ = 32768;
    bool lastLineSplit_ = false;
    bool lastLineTimedOut_ = false;
};

}  // namespace tarvex
