// Response writing: the status line and header block in one send, then the body.

#include "http/IdHTTPHeaderInfo.h"

#include "connection/IdTCPConnection.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "errors/ScopeExit.h"

namespace tarvex {

void TIdHTTPResponseInfo::WriteHeaderBlock() {
    if (headerSent_) {
        throw EIdHTTPHeaderAlreadyWritten(kHeaderAlreadyWritten);
    }
    headerSent_ = true;
    BuildHeaderLines();
    TIdTCPConnection& connection = *writeConnection_;
    connection.BeginBufferedWrite(-1);
    // The block leaves in one send, also what of it was gathered before an error.
    TryFinally(
        [&] {
            connection.WriteLine("HTTP/1.1 " + std::to_string(statusCode_) + " " + statusText_);
            for (const std::string& line : HeaderLines()) {
                connection.WriteLine(line);
            }
            for (std::size_t i = 0; i < responseCookies_->Count(); ++i) {
                connection.WriteLine("Set-Cookie: " + responseCookies_->CookieAt(i).ServerCookieText());
            }
            connection.WriteLine();
        },
        [&connection] { connection.EndBufferedWrite(); });
}

void TIdHTTPResponseInfo::WriteBody() {
    if (!headerSent_) {
        WriteHeaderBlock();
    }
    TIdTCPConnection& connection = *writeConnection_;
    if (!bodyText_.empty()) {
        connection.WriteText(bodyText_);
    } else if (bodyStream_ != nullptr) {
        connection.WriteFromStream(*bodyStream_, true, false, 0);
    } else {
        connection.WriteLine("<HTML><BODY><B>" + std::to_string(statusCode_) + " " + statusText_ +
                             "</B></BODY></HTML>");
    }
    bodyText_.clear();
    ReleaseBodyStream();
}

}  // namespace tarvex
