// The request cycle: reading a request into its record, dispatching it to the handler and
// writing the answer, for every request of a connection.

#include "http/IdCustomHTTPServer.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>

#include "connection/IdIOHandler.h"
#include "connection/IdTCPConnection.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "errors/ScopeExit.h"
#include "stack/IdStack.h"
#include "text/IdCoderMIME.h"
#include "text/IdGlobal.h"
#include "text/IdURI.h"
#include "text/RunTime.h"

namespace tarvex {

namespace {

struct RequestLineParts {
    std::string method;   // upper case
    std::string target;   // may hold blanks
    std::string version;
};

// Method, target and version: the version after the last blank, the method before the first.
RequestLineParts splitRequestLine(const std::string& line) {
    const std::size_t lastBlank = line.rfind(' ');
    if (lastBlank == std::string::npos) {
        throw EIdHTTPErrorParsingCommand(kErrorParsingCommand);
    }
    RequestLineParts parts;
    parts.version = line.substr(lastBlank + 1);
    parts.target = line.substr(0, lastBlank);
    parts.method = UpperCase(CutToken(parts.target, " ", true, true));
    return parts;
}

// The target loses everything from its first "?"; the rest is the query. Parameters
// come from the form body when it is form data, else from the query.
void decodeParameters(TIdHTTPRequestInfo& request, std::string& target, bool parseParams, std::size_t maxCount) {
    std::string queryText = target;
    target = CutToken(queryText, "?", true, true);
    if (!queryText.empty()) {
        request.SetParamText(request.ParamText().empty() ? queryText : request.ParamText() + "\r\n" + queryText);
    }
    request.SetQueryText(std::move(queryText));
    if (parseParams) {
        const bool formData = LowerCase(request.ContentType()) == "application/x-www-form-urlencoded";
        request.DecodeParams(formData ? request.ParamText() : request.QueryText(), maxCount);
    }
}

void decodeDocumentPath(TIdHTTPRequestInfo& request, const std::string& target) {
    if (target == "*") {
        request.SetDocumentPath("*");
        return;
    }
    const TIdURI uri(target);
    request.SetDocumentPath(TIdURI::DecodePath(uri.UriPath()) + TIdURI::DecodePath(uri.UriDocument()) + uri.UriParams());
    if (!uri.UriHost().empty() && request.Host().empty()) {
        request.SetHost(uri.UriHost());
    }
}

void readCookies(TIdHTTPRequestInfo& request, std::size_t maxCount) {
    TStringList cookieValues;
    request.HeaderLines().HeaderValues("Cookie", &cookieValues);
    ParseRequestCookies(cookieValues, request.RequestCookies(), maxCount);
}

// Basic credentials only; any other scheme ends the connection.
void decodeAuthorization(TIdHTTPRequestInfo& request) {
    std::string authorization = request.HeaderLines().HeaderValue("Authorization");
    request.SetHasCredentials(!authorization.empty());
    if (authorization.empty()) {
        return;
    }
    const std::string scheme = CutToken(authorization, " ", true, true);
    if (!SameText(scheme, "Basic")) {
        throw EIdHTTPUnsupportedAuthorisationScheme(kUnsupportedAuthorisationScheme);
    }
    std::string credentials = DecodeBase64(authorization);
    request.SetAuthUser(CutToken(credentials, ":", true, true));
    request.SetAuthPass(std::move(credentials));
}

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

bool TIdCustomHTTPServer::parseRequest(TIdPeerThread& thread, TIdTCPConnection& connection,
                                       TIdHTTPRequestInfo& request) {
    // The whole head, request line and header block, has its time from the first byte on.
    connection.SetReadDeadline(requestHeadTimeout_);
    std::string requestLine = readRequestLine(connection, request);
    RequestLineParts parts = splitRequestLine(requestLine);
    const bool commandGet = parts.method == "GET" || parts.method == "POST" || parts.method == "HEAD";
    if (!commandGet || !OnCommandGet) {
        if (!OnCommandOther) {
            // Nobody serves it: the client is told so instead of being left without a word.
            refuseRequest(connection, request, 501, kMethodNotServed);
        }
        // Nothing more of this request is read; the handler writes what it wants.
        RunOtherCommand(thread, parts.method, parts.target, parts.version);
        return false;
    }
    request.SetRequestLine(std::move(requestLine));
    request.SetClientAddress(connection.RemoteAddress());
    request.SetRequestMethod(std::move(parts.method));
    request.SetProtocolVersion(std::move(parts.version));
    readHeaderBlock(connection, request);
    connection.SetReadDeadline(0);
    checkFraming(connection, request);
    readBody(thread, connection, request);
    decodeParameters(request, parts.target, parseParams_, maxParamCount_);
    readCookies(request, maxCookieCount_);
    decodeDocumentPath(request, parts.target);
    decodeAuthorization(request);
    return true;
}

std::string TIdCustomHTTPServer::readRequestLine(TIdTCPConnection& connection,
                                                const TIdHTTPRequestInfo& request) const {
    try {
        return connection.ReadLine("\n", -1, -1);
    } catch (const EIdReadLnMaxLineLengthExceeded&) {
        refuseRequest(connection, request, 414, Format(kRequestLineTooLong, connection.MaxLineLength()));
    } catch (const EIdReadTimeout&) {
        refuseRequest(connection, request, 408, kRequestHeadTimeout);
    }
}

void TIdCustomHTTPServer::readHeaderBlock(TIdTCPConnection& connection, TIdHTTPRequestInfo& request) const {
    request.HeaderLines().Clear();
    try {
        connection.CaptureLines(&request.HeaderLines(), {}, true, maxHeaderBlockSize_);
    } catch (const ReadLimitExceeded&) {
        refuseRequest(connection, request, 431, kHeaderBlockTooLarge);
    } catch (const EIdReadLnMaxLineLengthExceeded&) {
        refuseRequest(connection, request, 431, kHeaderBlockTooLarge);
    } catch (const EIdReadTimeout&) {
        refuseRequest(connection, request, 408, kRequestHeadTimeout);
    }
    request.ParseHeaderLines();
}

void TIdCustomHTTPServer::checkFraming(TIdTCPConnection& connection, const TIdHTTPRequestInfo& request) const {
    const TIdHeaderList& lines = request.HeaderLines();
    int hosts = 0;
    bool coded = false;
    std::optional<std::string> length;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string name = lines.NameAtLine(i);
        if (SameText(name, "Host")) {
            ++hosts;
        } else if (SameText(name, "Transfer-Encoding")) {
            coded = true;
        } else if (SameText(name, "Content-Length")) {
            std::string value = lines.ValueAtLine(i);
            const bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
            if (!digits || (length && *length != value)) refuseRequest(connection, request, 400, kBadContentLength);
            length = std::move(value);
        }
    }
    if (hosts > 1) refuseRequest(connection, request, 400, kDuplicateHost);
    if (coded && length) refuseRequest(connection, request, 400, kLengthWithCoding);
}

void TIdCustomHTTPServer::readBody(TIdPeerThread& thread, TIdTCPConnection& connection,
                                   TIdHTTPRequestInfo& request) {
    std::unique_ptr<TStream> body;
    MakePostStream(thread, body);
    const bool applicationStream = body != nullptr;
    if (request.ContentLength() <= 0 && request.RequestMethod() == "POST" && !request.ContentLengthKnown()) {
        // A body of unknown length would be read until the client gives up. A coded
        // body (chunked) is not taken; anything else has to say how long it is.
        if (request.HeaderLines().HeaderValue("Transfer-Encoding").empty()) {
            refuseRequest(connection, request, 411, kLengthRequired);
        }
        refuseRequest(connection, request, 501, kTransferCodingNotServed);
    }
    const bool hasBody = request.ContentLength() > 0;
    if (!applicationStream) {
        if (!hasBody) {
            // The server's own stream would stay empty: the texts it would give are empty.
            request.SetFormText({});
            request.SetParamText({});
            return;
        }
        // The server's own, freed with this request: the handler then finds PostedBody empty.
        auto own = std::make_unique<TStringStream>();
        // A length the server accepts is taken in one block.
        if (maxRequestBodySize_ > 0 && request.ContentLength() <= maxRequestBodySize_) {
            own->Reserve(request.ContentLength());
        }
        body = std::move(own);
    }
    if (hasBody) {
        // Each wait for the body's bytes has the body time-out, so a body that keeps
        // coming is read however long it takes, and one that stops is not waited for.
        const std::int32_t readTimeout = connection.ReadTimeout();
        if (requestBodyTimeout_ > 0) connection.SetReadTimeout(requestBodyTimeout_);
        const ScopeExit restore([&connection, readTimeout]() noexcept { connection.SetReadTimeout(readTimeout); });
        try {
            connection.ReadIntoStream(*body, request.ContentLength(), false, maxRequestBodySize_);
        } catch (const ReadLimitExceeded&) {
            refuseRequest(connection, request, 413, kRequestBodyTooLarge);
        } catch (const EIdReadTimeout&) {
            refuseRequest(connection, request, 408, kRequestBodyTimeout);
        }
    }
    if (auto* text = dynamic_cast<TStringStream*>(body.get())) {
        // The server's own stream goes with this request: its text moves instead of being copied.
        request.SetFormText(applicationStream ? text->DataString() : text->TakeDataString());
        request.SetParamText(request.FormText());
    }
    if (applicationStream) {
        request.SetPostedBody(std::move(body));
    }
}

void TIdCustomHTTPServer::refuseRequest(TIdTCPConnection& connection, const TIdHTTPRequestInfo& request,
                                        std::int32_t code, std::string_view message) const {
    {
        TIdHTTPResponseInfo response(&connection);
        response.SetStatusCode(code);
        response.SetCloseAfterResponse(true);
        if (!Trim(serverSoftware_).empty()) {
            response.SetSoftwareName(serverSoftware_);
            response.SetServer(serverSoftware_);
        }
        response.SetBodyText(std::string(message));
        response.SettleContentLength(true);
        // A HEAD answer announces the body and sends none, a refusal's as any other.
        if (request.RequestMethod() == "HEAD") {
            response.WriteHeaderBlock();
        } else {
            response.WriteBody();
        }
    }
    // Closing with unread bytes would reset the connection and could destroy the answer
    // before the client reads it: what the client still sends is read and dropped first,
    // for as long as it keeps coming, up to a bound.
    try {
        connection.DiscardInput(kRefusalDrainLimit, kRefusalDrainWait);
    } catch (const EIdException&) {
        // The client left; the connection ends either way.
    }
    throw EIdHTTPServerError(message);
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
