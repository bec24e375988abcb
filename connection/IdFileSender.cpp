// Sending a body from a file: the system's send-from-file path with its signal hold,
// and the read-and-send path where there is none.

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
    // Large pieces: the system takes from the file what the socket can hold in one call,
    // not a read buffer's worth; each call reports the work it did.
    const std::int64_t piece = std::max<std::int64_t>(sendBufferSize_, kSendFilePiece);
    while (sent < total) {
        const std::int64_t chunk = std::min<std::int64_t>({total - sent, piece, span->count - sent});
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

}  // namespace tarvex
