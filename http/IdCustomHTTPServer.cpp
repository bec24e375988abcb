#include "http/IdCustomHTTPServer.h"

#include <algorithm>
#include <vector>

#include "connection/IdIOHandlerSocket.h"
#include "connection/IdSocketHandle.h"
#include "connection/IdTCPConnection.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "text/IdCoderMIME.h"
#include "text/IdGlobal.h"
#include "text/IdURI.h"
#include "text/RunTime.h"

namespace tarvex {

// --- TIdCustomHTTPServer -----------------------------------------------------------------------

namespace {

// WSAECONNRESET: the client reset the connection, an ordinary way for it to leave.
constexpr std::int32_t kConnectionResetByPeer = 10054;

}  // namespace

namespace detail {

void SettleContentLength(TIdHTTPResponseInfo& response) {
    if (!response.BodyText().empty()) {
        response.SetContentLength(static_cast<std::int64_t>(response.BodyText().size()));
    } else if (response.BodyStream() != nullptr) {
        response.SetContentLength(response.BodyStream()->Size());
    } else {
        response.SetContentLength(0);
    }
}

}  // namespace detail

TIdCustomHTTPServer::TIdCustomHTTPServer() {
    SetDefaultPort(80);
}

TIdCustomHTTPServer::~TIdCustomHTTPServer() {
    stopForDestruction();
    sessionCleaner_.Stop();
    liveSessions_.Clear();
}

void TIdCustomHTTPServer::SetActive(bool value) {
    if (value == Active()) {
        return;
    }
    if (value) {
        if (sessionTimeOut_ != 0) {
            liveSessions_.SetSessionTimeout(sessionTimeOut_);
        } else {
            sessionState_ = false;
        }
        liveSessions_.OnSessionStart = OnSessionStart;
        liveSessions_.OnSessionEnd = OnSessionEnd;
        TIdTCPServer::SetActive(true);
        if (sessionState_) {
            sessionCleaner_.Start(liveSessions_);
        }
    } else {
        TIdTCPServer::SetActive(false);
        sessionCleaner_.Stop();
        liveSessions_.Clear();
    }
}

void TIdCustomHTTPServer::SetSessionState(bool value) {
    if (Active()) {
        throw EIdHTTPCannotSwitchSessionStateWhenActive(kCannotSwitchSessionStateWhenActive);
    }
    sessionState_ = value;
}

std::unique_ptr<TIdHTTPSession> TIdCustomHTTPServer::MakeSessionHook(TIdPeerThread& thread) {
    std::unique_ptr<TIdHTTPSession> session;
    if (OnCreateSession) {
        OnCreateSession(thread, session);
    }
    return session;
}

void TIdCustomHTTPServer::ReportInvalidSession(TIdPeerThread& thread, TIdHTTPRequestInfo& request,
                                               TIdHTTPResponseInfo& response, bool& continueProcessing,
                                               const std::string& invalidSessionId) {
    if (OnInvalidSession) {
        OnInvalidSession(thread, request, response, continueProcessing, invalidSessionId);
    }
}

void TIdCustomHTTPServer::RunOtherCommand(TIdPeerThread& thread, const std::string& command, const std::string& data,
                                          const std::string& version) {
    if (OnCommandOther) {
        OnCommandOther(thread, command, data, version);
    }
}

void TIdCustomHTTPServer::RunCommandGet(TIdPeerThread& thread, TIdHTTPRequestInfo& request,
                                        TIdHTTPResponseInfo& response) {
    if (OnCommandGet) {
        OnCommandGet(thread, request, response);
    }
}

void TIdCustomHTTPServer::MakePostStream(TIdPeerThread& thread, std::unique_ptr<TStream>& postStream) {
    if (OnCreatePostStream) {
        OnCreatePostStream(thread, postStream);
    }
}

void TIdCustomHTTPServer::SendFileResponse(TIdPeerThread& /*thread*/, TIdHTTPResponseInfo& response,
                                           const std::string& fileName) {
    auto file = std::make_unique<TFileStream>(fileName);
    response.SetContentLength(file->Size());
    response.SetBodyStream(std::move(file));
    response.WriteHeaderBlock();
    response.WriteBody();
}

bool TIdCustomHTTPServer::ServeConnection(TIdPeerThread& thread) {
    TIdTCPConnection& connection = *thread.PeerConnection();
    try {
        bool close = !keepAlive_;
        do {
            close = serveRequest(thread, connection, close);
        } while (!close);
    } catch (const EIdSocketError& error) {
        connection.DropConnection();
        if (error.ErrorNumber() == kConnectionResetByPeer) {
            return true;
        }
        throw;
    } catch (const EIdClosedSocket&) {
        connection.DropConnection();
        return true;
    } catch (...) {
        // Every other error ends the connection without an answer and goes on to the peer thread.
        connection.DropConnection();
        throw;
    }
    connection.DropConnection();
    return true;
}

void TIdCustomHTTPServer::readHeaderLines(TIdTCPConnection& connection, TIdHTTPRequestInfo& request) const {
    TIdHeaderList& lines = request.HeaderLines();
    lines.Clear();
    std::int64_t total = 0;
    while (true) {
        std::string line = connection.ReadLine("\n", -1, -1);
        if (line.empty()) {
            return;
        }
        total += static_cast<std::int64_t>(line.size()) + 2;
        if (total > maxHeaderBlockSize_) {
            throw EIdHTTPServerError(kHeaderBlockTooLarge);
        }
        if (line.size() >= 2 && line[0] == '.' && line[1] == '.') {
            line.erase(0, 1);
        }
        lines.Add(std::move(line));
    }
}

void TIdCustomHTTPServer::readBody(TIdTCPConnection& connection, TIdHTTPRequestInfo& request, TStream& body) const {
    // Memory grows with the bytes that arrive, never with what a request declares.
    if (request.ContentLength() > 0) {
        if (request.ContentLength() > maxRequestBodySize_) {
            throw EIdHTTPServerError(kRequestBodyTooLarge);
        }
        std::int64_t left = request.ContentLength();
        std::vector<char> scratch(static_cast<std::size_t>(
            std::min<std::int64_t>(left, std::max<std::int32_t>(connection.RecvBufferSize(), 1))));
        while (left > 0) {
            const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(scratch.size())));
            connection.ReadExact(scratch.data(), count);
            body.WriteBuffer(scratch.data(), static_cast<std::size_t>(count));
            left -= count;
        }
    } else if (request.RequestMethod() == "POST" && !request.ContentLengthKnown()) {
        // Until the client closes its side: what is buffered first, then each receive.
        std::int64_t total = 0;
        std::vector<char> scratch;
        while (true) {
            const std::int64_t buffered = connection.InputBufferSize();
            if (buffered > 0) {
                total += buffered;
                if (total > maxRequestBodySize_) {
                    throw EIdHTTPServerError(kRequestBodyTooLarge);
                }
                scratch.resize(static_cast<std::size_t>(buffered));
                connection.ReadExact(scratch.data(), static_cast<std::int32_t>(buffered));
                body.WriteBuffer(scratch.data(), scratch.size());
            } else if (!connection.IsConnected() || connection.FillInputBuffer(false, -1, true) <= 0) {
                return;
            }
        }
    }
}

// --- Sessions -----------------------------------------------------------------------------

std::shared_ptr<TIdHTTPSession> TIdCustomHTTPServer::StartSession(TIdPeerThread& thread, TIdHTTPRequestInfo& request,
                                                                   TIdHTTPResponseInfo& response) {
    std::shared_ptr<TIdHTTPSession> session;
    if (std::unique_ptr<TIdHTTPSession> made = MakeSessionHook(thread)) {
        session = std::move(made);
        liveSessions_.Add(session);
    } else {
        session = liveSessions_.CreateSession(request.ClientAddress());
    }
    TIdServerCookie& cookie = response.ResponseCookies().AddServerCookie();
    cookie.SetPairName(std::string(kSessionCookieName));
    cookie.SetPairValue(session->SessionID());
    cookie.SetCookiePath("/");
    return session;
}

bool TIdCustomHTTPServer::FindSessionFromCookie(TIdPeerThread& thread, TIdHTTPRequestInfo& request,
                                                TIdHTTPResponseInfo& response) {
    bool continueProcessing = true;
    std::shared_ptr<TIdHTTPSession> session;
    const TIdServerCookies& cookies = request.RequestCookies();
    for (int i = cookies.IndexOfCookie(0, kSessionCookieName); i >= 0 && !session;
         i = cookies.IndexOfCookie(i + 1, kSessionCookieName)) {
        const std::string id = cookies.CookieAt(static_cast<std::size_t>(i)).PairValue();
        session = liveSessions_.GetSession(id, request.ClientAddress());
        if (!session) {
            ReportInvalidSession(thread, request, response, continueProcessing, id);
        }
    }
    if (!session && autoStartSession_ && continueProcessing) {
        session = StartSession(thread, request, response);
    }
    request.SetCurrentSession(session);
    response.SetCurrentSession(session);
    return continueProcessing;
}

bool TIdCustomHTTPServer::serveRequest(TIdPeerThread& thread, TIdTCPConnection& connection, bool close) {
    const std::string requestLine = connection.ReadLine("\n", -1, -1);
    const std::size_t lastBlank = requestLine.rfind(' ');
    if (lastBlank == std::string::npos) {
        throw EIdHTTPErrorParsingCommand(kErrorParsingCommand);
    }
    const std::string version = requestLine.substr(lastBlank + 1);
    std::string target = requestLine.substr(0, lastBlank);
    const std::string method = UpperCase(CutToken(target, " ", true, true));

    if (!((method == "GET" || method == "POST" || method == "HEAD") && OnCommandGet)) {
        RunOtherCommand(thread, method, target, version);
        return close;
    }

    auto request = std::make_unique<TIdHTTPRequestInfo>();
    request->SetRequestLine(requestLine);
    if (const TIdIOHandlerSocket* socketHandler = connection.SocketIOHandler()) {
        if (const TIdSocketHandle* binding = socketHandler->SocketBinding()) {
            request->SetClientAddress(binding->RemoteAddress());
        }
    }
    request->SetRequestMethod(method);
    readHeaderLines(connection, *request);
    request->ParseHeaderLines();

    std::unique_ptr<TStream> postStream;
    MakePostStream(thread, postStream);
    const bool serverStream = postStream == nullptr;
    if (serverStream) {
        postStream = std::make_unique<TStringStream>();
    }
    readBody(connection, *request, *postStream);
    if (auto* text = dynamic_cast<TStringStream*>(postStream.get())) {
        request->SetFormText(text->DataString());
        request->SetParamText(request->FormText());
    }
    if (!serverStream) {
        request->SetPostedBody(std::move(postStream));
    }
    postStream.reset();

    std::string queryText = target;
    target = CutToken(queryText, "?", true, true);
    request->SetQueryText(queryText);
    if (!queryText.empty()) {
        request->SetParamText(request->ParamText().empty() ? queryText : request->ParamText() + "\r\n" + queryText);
    }
    if (parseParams_) {
        if (LowerCase(request->ContentType()) == "application/x-www-form-urlencoded") {
            request->DecodeParams(request->ParamText());
        } else {
            request->DecodeParams(request->QueryText());
        }
    }

    TStringList cookieValues;
    request->HeaderLines().HeaderValues("Cookie", &cookieValues);
    ParseRequestCookies(cookieValues, request->RequestCookies());

    request->SetProtocolVersion(version);

    if (target == "*") {
        request->SetDocumentPath("*");
    } else {
        TIdURI uri(target);
        request->SetDocumentPath(TIdURI::DecodeURL(uri.UriPath()) + TIdURI::DecodeURL(uri.UriDocument()) +
                                 uri.UriParams());
        if (!uri.UriHost().empty() && request->Host().empty()) {
            request->SetHost(uri.UriHost());
        }
    }

    std::string authorization = request->HeaderLines().HeaderValue("Authorization");
    request->SetHasCredentials(!authorization.empty());
    if (!authorization.empty()) {
        const std::string scheme = CutToken(authorization, " ", true, true);
        if (!SameText(scheme, "Basic")) {
            throw EIdHTTPUnsupportedAuthorisationScheme(kUnsupportedAuthorisationScheme);
        }
        std::string credentials = DecodeBase64(authorization);
        request->SetAuthUser(CutToken(credentials, ":", true, true));
        request->SetAuthPass(credentials);
    }

    auto response = std::make_unique<TIdHTTPResponseInfo>(&connection);
    response->SetCloseAfterResponse(!keepAlive_);
    const bool continueProcessing = sessionState_ ? FindSessionFromCookie(thread, *request, *response) : true;
    if (!Trim(serverSoftware_).empty()) {
        response->SetSoftwareName(serverSoftware_);
        response->SetServer(serverSoftware_);
    }

    if (continueProcessing) {
        try {
            RunCommandGet(thread, *request, *response);
        } catch (const Exception& error) {
            response->SetStatusCode(500);
            response->SetBodyText(error.Message());
        } catch (const std::exception& error) {
            response->SetStatusCode(500);
            response->SetBodyText(error.what());
        }
    }
    if (!response->HeaderSent()) {
        // The answer announces exactly the bytes that follow it (a HEAD answer those it would send).
        detail::SettleContentLength(*response);
        response->WriteHeaderBlock();
    }
    if (method != "HEAD" && (!response->BodyText().empty() || response->BodyStream() != nullptr)) {
        response->WriteBody();
    }
    const bool closeAfter = response->CloseAfterResponse();
    response.reset();
    request.reset();
    return closeAfter;
}

}  // namespace tarvex
