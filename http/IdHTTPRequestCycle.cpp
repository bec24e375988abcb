// The request cycle: each request of a connection read into its record (how, in
// IdHTTPRequestReading.cpp), dispatched to the handler and answered.

#include "http/IdCustomHTTPServer.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "connection/IdIOHandler.h"
#include "connection/IdTCPConnection.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "stack/IdStack.h"
#include "text/IdGlobal.h"
#include "text/RunTime.h"

namespace tarvex {

namespace {

// A 503 with nothing more to say, built without the heap: it is sent when memory or
// threads have run out. Errors are swallowed; the connection closes after it either way.
void writeServiceUnavailable(TIdTCPConnection& connection, std::string_view serverSoftware) noexcept {
    try {
        if (serverSoftware.empty()) serverSoftware = kServerSoftwareName;
        char block[256];
        const int n = std::snprintf(block, sizeof block,
                                    "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n"
                                    "Server: %.*s\r\n\r\n",
                                    static_cast<int>(std::min<std::size_t>(serverSoftware.size(), 100)),
                                    serverSoftware.data());
        if (n > 0 && n < static_cast<int>(sizeof block)) connection.WriteBytes(block, n, true);
    } catch (...) {
        // The client is gone or the socket cannot take it: nothing more to do.
    }
}

void answerHandlerError(TIdHTTPResponseInfo& response, std::string message) {
    response.SetStatusCode(500);
    response.SetBodyText(std::move(message));
}

}  // namespace

namespace detail {

bool ClientAsksToClose(std::string_view connectionValue, std::string_view version) {
    bool close = false;
    bool keepAlive = false;
    while (!connectionValue.empty()) {
        const std::size_t comma = connectionValue.find(',');
        const std::string_view token = TrimView(connectionValue.substr(0, comma));
        close = close || SameText(token, "close");
        keepAlive = keepAlive || SameText(token, "keep-alive");
        connectionValue = comma == std::string_view::npos ? std::string_view() : connectionValue.substr(comma + 1);
    }
    return close || (SameText(version, "HTTP/1.0") && !keepAlive);
}

}  // namespace detail

// --- The request cycle ------------------------------------------------------------------------

bool TIdCustomHTTPServer::ServeConnection(TIdPeerThread& thread) {
    return ServeConnection(thread, *thread.PeerConnection());
}

bool TIdCustomHTTPServer::ServeConnection(TIdPeerThread& thread, TIdTCPConnection& connection) {
    // However the requests end, the connection ends the same way.
    // Written out rather than with TryFinally: this runs under every request, and the
    // dropping fires events that may raise.
    try {
        serveRequests(thread, connection);
    } catch (...) {
        connection.DropConnection();
        throw;
    }
    connection.DropConnection();
    return true;
}

void TIdCustomHTTPServer::RefuseUnserved(TIdTCPServerConnection& connection) noexcept {
    // Read without copying: a copy could be what fails.
    writeServiceUnavailable(connection, serverSoftware_.find_first_not_of(' ') == std::string::npos
                                            ? std::string_view() : std::string_view(serverSoftware_));
}

bool TIdCustomHTTPServer::awaitRequest(TIdTCPConnection& connection, std::int32_t ms) {
    return connection.FillInputBuffer(true, ms > 0 ? ms : TimeoutInfinite, false) >= 0;
}

void TIdCustomHTTPServer::serveRequests(TIdPeerThread& thread, TIdTCPConnection& connection) {
    // One pair of records serves every request of the connection: each request finds
    // them as new (Reset after the answer), without building them again. They live on
    // the heap: a waiting connection's stack then reaches no deeper than the wait.
    std::unique_ptr<TIdHTTPRequestInfo> request;
    std::unique_ptr<TIdHTTPResponseInfo> response;
    try {
        request = std::make_unique<TIdHTTPRequestInfo>();
        response = std::make_unique<TIdHTTPResponseInfo>(&connection);
        if (sendTimeout_ > 0 && connection.IOHandler() != nullptr) {
            connection.IOHandler()->SetSendTimeout(sendTimeout_);
        }
        bool close = !keepAlive_;
        bool first = true;
        do {
            // The wait for the next request is made here, with the fewest frames below
            // it: a connection idles with as few stack pages touched as the wait needs.
            // A new connection waits as long as a request head may take, a kept one
            // the keep-alive time; then it closes without a word.
            if (connection.InputBufferSize() == 0) {
                connection.VerifyConnected(true, true);
                if (!awaitRequest(connection, first ? requestHeadTimeout_ : keepAliveTimeout_)) {
                    return;
                }
            }
            first = false;
            close = serveRequest(thread, connection, *request, *response, close);
        } while (!close);
    } catch (const std::bad_alloc&) {
        // Out of memory: an answer not yet begun becomes a 503; the connection ends.
        if (!response || !response->HeaderSent()) {
            writeServiceUnavailable(connection, {});
        }
        throw;
    } catch (const EIdSocketError& error) {
        // A reset is an ordinary way for a client to leave; every other error goes on
        // to the peer thread.
        if (error.ErrorNumber() != kWsaEConnReset) {
            throw;
        }
    } catch (const EIdClosedSocket&) {
        // The transport was closed under a read or write (the server stopping).
    }
}

bool TIdCustomHTTPServer::serveRequest(TIdPeerThread& thread, TIdTCPConnection& connection,
                                       TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response, bool close) {
    // Whatever ends the request, nothing of it stays for the next one: body streams,
    // session and large texts go now, not when the next request arrives.
    bool closeAfter = close;  // another method: the server's KeepAlive decides
    // Written out rather than with TryFinally, which would put two frames under every
    // request; resetting the records may allocate, so it is no destructor's work.
    const auto resetAll = [&connection, &request, &response] {
        connection.SetReadDeadline(0);
        response.Reset();
        request.Reset();
    };
    try {
        if (parseRequest(thread, connection, request)) {
            dispatchRequest(thread, request, response);
            writeResponse(request, response);
            closeAfter = response.CloseAfterResponse();
        }
    } catch (...) {
        resetAll();
        throw;
    }
    resetAll();
    return closeAfter;
}

void TIdCustomHTTPServer::dispatchRequest(TIdPeerThread& thread, TIdHTTPRequestInfo& request,
                                          TIdHTTPResponseInfo& response) {
    // The client's own wish to close counts as well as the server's KeepAlive.
    const bool clientCloses = detail::ClientAsksToClose(request.Connection(), request.ProtocolVersion());
    response.SetCloseAfterResponse(!keepAlive_ || clientCloses);
    const bool continueProcessing = !sessionState_ || FindSessionFromCookie(thread, request, response);
    if (!Trim(serverSoftware_).empty()) {
        response.SetSoftwareName(serverSoftware_);
        response.SetServer(serverSoftware_);
    }
    if (continueProcessing) {
        // What the handler set stays; its error becomes a 500 answer carrying the message.
        try {
            RunCommandGet(thread, request, response);
        } catch (const Exception& error) {
            answerHandlerError(response, error.Message());
        } catch (const std::exception& error) {
            answerHandlerError(response, error.what());
        }
    }
    if (clientCloses && !response.CloseAfterResponse()) {
        // The client reads to the end of the connection or asked to close: it ends here.
        response.SetCloseAfterResponse(true);
    }
}

void TIdCustomHTTPServer::writeResponse(const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
    // A realm brings a body of its own: the challenge page the header lines fill in.
    const bool hasBody =
        !response.BodyText().empty() || response.BodyStream() != nullptr || !response.BasicRealm().empty();
    // A 304 answer ends with its header block, whatever the record holds.
    const bool sendsBody = request.RequestMethod() != "HEAD" && response.StatusCode() != 304 && hasBody;
    // A handler that wrote the header block itself is not disturbed.
    if (!response.HeaderSent()) {
        // The answer announces exactly the bytes that follow it (a HEAD answer those it would send).
        response.SettleContentLength(true);
        if (!sendsBody) {
            response.WriteHeaderBlock();
        }
    }
    if (sendsBody) {
        // Writes the header block first when it is still due, with a small body in one send.
        response.WriteBody();
    }
}

}  // namespace tarvex
