// Sending a body from a file: the system's send-from-file path with its signal hold,
// and the read-and-send path where there is none.

#include "connection/FileSender.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "connection/IdAntiFreezeBase.h"
#include "connection/IdIOHandler.h"
#include "connection/IdTCPConnection.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "stack/IdStack.h"
#include "text/RunTime.h"
#include "text/Streams.h"

namespace tarvex {

void FileSender::SetSendBufferSize(std::int32_t value) { sendBufferSize_ = std::max<std::int32_t>(value, 1); }

void FileSender::WriteFromStream(TStream& stream, bool all, bool sizePrefix, std::int64_t count) {
    if (all) stream.SetPosition(0);
    const std::int64_t start = stream.Position();
    const std::int64_t end = count == 0 ? stream.Size() : start + count;
    const std::int64_t size = end - start;
    if (sizePrefix) connection_.WriteInt32(static_cast<std::int32_t>(size), true);
    const WorkBracket bracket(connection_, TWorkMode::wmWrite, size);
    if (writeFromFile(stream, end)) return;
    // A file is read in large pieces (each read is a call into the system); memory in the
    // send buffer's.
    const std::int64_t piece =
        stream.FileSpanFromPosition() ? std::max<std::int64_t>(sendBufferSize_, kFileReadPiece) : sendBufferSize_;
    std::vector<char> scratch(static_cast<std::size_t>(std::max<std::int64_t>(std::min<std::int64_t>(size, piece), 1)));
    for (;;) {
        const std::int64_t want =
            std::min<std::int64_t>(end - stream.Position(), static_cast<std::int64_t>(scratch.size()));
        if (want <= 0) break;
        const std::size_t got = stream.Read(scratch.data(), static_cast<std::size_t>(want));
        if (got == 0) throw EIdNoDataToRead(kNoDataToRead);
        connection_.WriteBytes(scratch.data(), static_cast<std::int32_t>(got), false);
    }
}

bool FileSender::writeFromFile(TStream& stream, std::int64_t end) {
    // An open write buffer gathers the bytes, so needs them read; so does a transport
    // that cannot send from a file (an intercepting one, which must see every byte).
    TIdIOHandler* const io = connection_.io_;
    if (connection_.BufferedWriteOpen() || io == nullptr || !io->CanSendFromFile()) return false;
    const std::optional<FileSpan> span = stream.FileSpanFromPosition();
    if (!span) return false;
    TIdStack& stack = TIdTCPConnection::Stack();
    const SendFileSignalHold hold;  // once for the whole body, not per call
    const std::int64_t total = end - stream.Position();
    std::int64_t sent = 0;
    // Large pieces: the system takes from the file what the socket can hold in one call,
    // not a read buffer's worth; each call reports the work it did.
    const std::int64_t piece = std::max<std::int64_t>(sendBufferSize_, kSendFilePiece);
    while (sent < total) {
        const std::int64_t chunk = std::min<std::int64_t>({total - sent, piece, span->count - sent});
        if (chunk <= 0) throw EIdNoDataToRead(kNoDataToRead);
        connection_.VerifyConnected(true, true);
        if (!connection_.IsConnected()) throw EIdNotConnected(kNotConnected);
        std::int64_t done = 0;
        while (done < chunk) {
            TIdIOHandler* handler = connection_.io_;
            if (handler == nullptr) throw EIdNotConnected(kNotConnected);
            const std::int32_t k =
                handler->SendFromFile(span->fd, span->offset + sent + done, static_cast<std::int32_t>(chunk - done));
            AntiFreezeStep(false, false);
            // Nothing at that offset: the file was cut short while it was being sent.
            if (k == 0) {
                stream.Seek(done, TSeekOrigin::soCurrent);
                throw EIdNoDataToRead(kNoDataToRead);
            }
            connection_.VerifyConnected(true, false);
            if (stack.CheckSocketResult(k, {kWsaEIntr, kWsaEShutdown, kWsaEConnAborted, kWsaEConnReset})) {
                const std::int32_t error = stack.LastSocketError();
                // A signal that came before any byte went: nothing happened, so ask again.
                if (error == kWsaEIntr) continue;
                connection_.CloseTransport();
                stack.ReportSocketError(error);
            }
            connection_.ReportWork(TWorkMode::wmWrite, k);
            done += k;
        }
        sent += chunk;
        stream.Seek(chunk, TSeekOrigin::soCurrent);
    }
    return true;
}

std::int64_t FileSender::SendFile(const std::string& fileName) {
    if (!FileExists(fileName)) throw EIdFileNotFound(Format(kFileNotFound, fileName));
    // The bytes leave straight from the file wherever the stack can send from files
    // (WriteFromStream decides), the fast path allowed or not: there is no other.
    TFileStream file(fileName);
    connection_.WriteFromStream(file, true, false, 0);
    return file.Size();
}

}  // namespace tarvex
