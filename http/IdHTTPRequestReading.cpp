// Reading a request into its record: the request line, the header block and its framing,
// the body, and what is decoded from them (parameters, cookies, document path and
// credentials); a request that cannot be read is refused with its status.

#include "http/IdCustomHTTPServer.h"

#include <algorithm>
#include <optional>

#include "connection/IdTCPConnection.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "errors/ScopeExit.h"
#include "text/IdCoderMIME.h"
#include "text/IdGlobal.h"
#include "text/IdURI.h"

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
    // The common target is a plain path, which splitting and decoding would give back as
    // it is: no escape, no backslash, no scheme, and no byte that a code page reads as the
    // lead of a double-byte character.
    if (std::none_of(target.begin(), target.end(), [](char c) {
            return c == '%' || c == '\\' || c == ':' || static_cast<unsigned char>(c) > 127;
        })) {
        request.SetDocumentPath(target);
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

}  // namespace

bool TIdCustomHTTPServer::parseRequest(TIdPeerThread& thread, TIdTCPConnection& connection,
                                       TIdHTTPRequestInfo& request) {
    // The whole head, request line and header block, has its time from the first byte on.
    connection.SetReadDeadline(requestHeadTimeout_);
    // Read into the record's own text: its memory serves every request of the connection.
    std::string& requestLine = request.KeptRequestLine();
    readRequestLine(connection, request, requestLine);
    RequestLineParts parts = splitRequestLine(requestLine);
    const bool commandGet = parts.method == "GET" || parts.method == "POST" || parts.method == "HEAD";
    if (!commandGet || !OnCommandGet) {
        requestLine.clear();  // the record holds only a request it reads
        if (!OnCommandOther) {
            // Nobody serves it: the client is told so instead of being left without a word.
            refuseRequest(connection, request, 501, kMethodNotServed);
        }
        // Nothing more of this request is read; the handler writes what it wants.
        RunOtherCommand(thread, parts.method, parts.target, parts.version);
        return false;
    }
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

void TIdCustomHTTPServer::readRequestLine(TIdTCPConnection& connection, const TIdHTTPRequestInfo& request,
                                          std::string& line) const {
    try {
        connection.ReadLineInto(line, "\n", -1, -1);
        return;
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

}  // namespace tarvex
