#pragma once
// Sending a stream's bytes: in chunks of SendBufferSize read into one scratch block (of
// kFileReadPiece for a file), or, when the stream is an open file and the transport can,
// straight from the file in large pieces. Part of TIdTCPConnection (WriteFromStream, SendFile).

#include <cstdint>
#include <string>

namespace tarvex {

class TIdTCPConnection;
class TStream;

class FileSender {
public:
    explicit FileSender(TIdTCPConnection& connection) : connection_(connection) {}

    void WriteFromStream(TStream& stream, bool all, bool sizePrefix, std::int64_t count);
    std::int64_t SendFile(const std::string& fileName);

    [[nodiscard]] std::int32_t SendBufferSize() const { return sendBufferSize_; }
    // At least 1.
    void SetSendBufferSize(std::int32_t value);
    // What one send-from-file call is asked for at most (a larger SendBufferSize wins):
    // the system takes what the socket holds, not a read buffer's worth at a time.
    static constexpr std::int64_t kSendFilePiece = 4 * 1024 * 1024;
    // What one read of a file is at most where its bytes cannot go straight from it (a
    // larger SendBufferSize wins): a large body is read in few calls, whatever pieces the
    // socket then sends.
    static constexpr std::int64_t kFileReadPiece = 1024 * 1024;

private:
    // The rest of the stream up to end sent straight from its file; false, with nothing
    // sent, where that cannot be (no file behind the stream, an open write buffer, a
    // transport without the path).
    bool writeFromFile(TStream& stream, std::int64_t end);

    TIdTCPConnection& connection_;
    std::int32_t sendBufferSize_ = 32768;
};

}  // namespace tarvex
