#include "http/IdCustomHTTPServer.h"

#include <algorithm>
#include <random>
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

// --- Status texts -----------------------------------------------------------------------

std::string_view StatusTextOf(std::int32_t code) {
    switch (code) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Moved Temporarily";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method not allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity To Long";
    case 414: return "Request-URI Too Long. 256 Chars max";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway timeout";
    case 505: return "HTTP version not supported";
    default: return "Unknown Response Code";
    }
}

// --- TIdHTTPRequestInfo -----------------------------------------------------------------------

TIdHTTPRequestInfo::TIdHTTPRequestInfo()
    : requestCookies_(std::make_unique<TIdServerCookies>()), paramList_(std::make_unique<TStringList>()) {
    SetContentLength(-1);
}

void TIdHTTPRequestInfo::DecodeParams(std::string_view text, std::size_t maxCount) {
    paramList_->Clear();
    // The walk ends at the text's end or at a NUL character.
    text = text.substr(0, text.find('\0'));
    if (text.empty()) {
        return;
    }
    std::size_t start = 0;
    while (static_cast<std::size_t>(paramList_->Count()) < maxCount) {
        const std::size_t amp = text.find('&', start);
        const std::string_view piece = text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        paramList_->Add(TIdURI::DecodeURL(piece));
        if (amp == std::string_view::npos) {
            break;
        }
        start = amp + 1;
        if (start == text.size()) {
            if (static_cast<std::size_t>(paramList_->Count()) < maxCount) {
                paramList_->Add(std::string());
            }
            break;
        }
    }
}

// --- TIdHTTPResponseInfo -----------------------------------------------------------------------

TIdHTTPResponseInfo::TIdHTTPResponseInfo(TIdTCPConnection* connection)
    : writeConnection_(connection), responseCookies_(std::make_unique<TIdServerCookies>()) {
    SetContentLength(-1);
    // Answers never wrap their header lines.
    HeaderLines().SetWrapLongLines(false);
    softwareName_ = std::string(kServerSoftwareName);
    SetContentType("text/html");
    SetServer(softwareName_);
    SetStatusCode(200);
}

TIdHTTPResponseInfo::~TIdHTTPResponseInfo() {
    ReleaseBodyStream();
}

void TIdHTTPResponseInfo::BuildHeaderLines() {
    TIdEntityHeaderInfo::BuildHeaderLines();
    TIdHeaderList& lines = HeaderLines();
    if (!Server().empty()) {
        lines.SetHeaderValue("Server", Server());
    }
    if (!ContentType().empty()) {
        lines.SetHeaderValue("Content-Type", ContentType());
    }
    if (!Location().empty()) {
        lines.SetHeaderValue("Location", Location());
    }
    if (ContentLength() >= 0) {
        lines.SetHeaderValue("Content-Length", std::to_string(ContentLength()));
    }
    if (LastModified() > 0) {
        lines.SetHeaderValue("Last-Modified", FormatHttpDate(LastModified(), false));
    }
    if (!basicRealm_.empty()) {
        SetStatusCode(401);
        lines.SetHeaderValue("WWW-Authenticate", "Basic realm=\"" + basicRealm_ + "\"");
        bodyText_ = "<HTML><BODY><B>" + std::to_string(statusCode_) + " Unauthorized</B></BODY></HTML>";
        // The challenge page replaces the body the length was taken from; announce its own.
        if (ContentLength() >= 0) {
            SetContentLength(static_cast<std::int64_t>(bodyText_.size()));
            lines.SetHeaderValue("Content-Length", std::to_string(ContentLength()));
        }
    }
}

void TIdHTTPResponseInfo::ReleaseBodyStream() {
    ownedBodyStream_.reset();
    bodyStream_ = nullptr;
}

void TIdHTTPResponseInfo::SetBodyStream(std::unique_ptr<TStream> stream) {
    ReleaseBodyStream();
    ownedBodyStream_ = std::move(stream);
    bodyStream_ = ownedBodyStream_.get();
}

void TIdHTTPResponseInfo::SetBodyStream(TStream* stream) {
    ReleaseBodyStream();
    bodyStream_ = stream;
}

void TIdHTTPResponseInfo::SetCloseAfterResponse(bool value) {
    SetConnection(value ? "close" : "keep-alive");
    closeAfterResponse_ = value;
}

void TIdHTTPResponseInfo::SetStatusCode(std::int32_t code) {
    statusCode_ = code;
    statusText_ = std::string(StatusTextOf(code));
    if (code == 404) {
        SetCloseAfterResponse(true);
    }
}

void TIdHTTPResponseInfo::WriteHeaderBlock() {
    if (headerSent_) {
        throw EIdHTTPHeaderAlreadyWritten(kHeaderAlreadyWritten);
    }
    headerSent_ = true;
    if (ContentLength() == -1) {
        if (!bodyText_.empty()) {
            SetContentLength(static_cast<std::int64_t>(bodyText_.size()));
        } else if (bodyStream_ != nullptr) {
            SetContentLength(bodyStream_->Size());
        }
    }
    BuildHeaderLines();
    TIdTCPConnection& connection = *writeConnection_;
    connection.BeginBufferedWrite(-1);
    try {
        connection.WriteLine("HTTP/1.1 " + std::to_string(statusCode_) + " " + statusText_);
        for (const std::string& line : HeaderLines()) {
            connection.WriteLine(line);
        }
        for (std::size_t i = 0; i < responseCookies_->Count(); ++i) {
            connection.WriteLine("Set-Cookie: " + responseCookies_->CookieAt(i).ServerCookieText());
        }
        connection.WriteLine();
    } catch (...) {
        connection.EndBufferedWrite();
        throw;
    }
    connection.EndBufferedWrite();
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

// --- TIdCustomHTTPServer -----------------------------------------------------------------------

namespace {

// WSAECONNRESET: the client reset the connection, an ordinary way for it to leave.
constexpr std::int32_t kConnectionResetByPeer = 10054;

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
    stopSessionCleaner();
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
            startSessionCleaner();
        }
    } else {
        TIdTCPServer::SetActive(false);
        stopSessionCleaner();
        liveSessions_.Clear();
    }
}

void TIdCustomHTTPServer::startSessionCleaner() {
    {
        const std::lock_guard<std::mutex> guard(cleanerLock_);
        cleanerStop_ = false;
    }
    sessionCleaner_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(cleanerLock_);
        while (!cleanerWake_.wait_for(lock, std::chrono::milliseconds(1000), [this] { return cleanerStop_; })) {
            lock.unlock();
            try {
                liveSessions_.PurgeStaleSessions();
            } catch (...) {
                // An end-of-session handler failed; the cleaner goes on with the next round.
            }
            lock.lock();
        }
    });
}

void TIdCustomHTTPServer::stopSessionCleaner() {
    if (!sessionCleaner_.joinable()) {
        return;
    }
    {
        const std::lock_guard<std::mutex> guard(cleanerLock_);
        cleanerStop_ = true;
    }
    cleanerWake_.notify_all();
    sessionCleaner_.join();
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
    return ServeConnection(thread, *thread.PeerConnection());
}

bool TIdCustomHTTPServer::ServeConnection(TIdPeerThread& thread, TIdTCPConnection& connection) {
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

bool TIdCustomHTTPServer::readHeaderLines(TIdTCPConnection& connection, TIdHTTPRequestInfo& request) const {
    TIdHeaderList& lines = request.HeaderLines();
    lines.Clear();
    std::int64_t total = 0;
    while (true) {
        std::string line;
        try {
            line = connection.ReadLine("\n", -1, -1);
        } catch (const EIdReadLnMaxLineLengthExceeded&) {
            return false;
        }
        if (line.empty()) {
            return true;
        }
        total += static_cast<std::int64_t>(line.size()) + 2;
        if (total > maxHeaderBlockSize_) {
            return false;
        }
        if (line.size() >= 2 && line[0] == '.' && line[1] == '.') {
            line.erase(0, 1);
        }
        lines.Add(std::move(line));
    }
}

bool TIdCustomHTTPServer::readBody(TIdTCPConnection& connection, TIdHTTPRequestInfo& request, TStream& body) const {
    // Memory grows with the bytes that arrive, never with what a request declares.
    if (request.ContentLength() > 0) {
        if (request.ContentLength() > maxRequestBodySize_) {
            return false;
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
                    return false;
                }
                scratch.resize(static_cast<std::size_t>(buffered));
                connection.ReadExact(scratch.data(), static_cast<std::int32_t>(buffered));
                body.WriteBuffer(scratch.data(), scratch.size());
            } else if (!connection.IsConnected() || connection.FillInputBuffer(false, -1, true) <= 0) {
                return true;
            }
        }
    }
    return true;
}

void TIdCustomHTTPServer::refuseRequest(TIdTCPConnection& connection, std::int32_t code, std::string_view message) const {
    {
        TIdHTTPResponseInfo response(&connection);
        response.SetStatusCode(code);
        response.SetCloseAfterResponse(true);
        if (!Trim(serverSoftware_).empty()) {
            response.SetSoftwareName(serverSoftware_);
            response.SetServer(serverSoftware_);
        }
        response.SetBodyText(std::string(message));
        detail::SettleContentLength(response);
        response.WriteHeaderBlock();
        response.WriteBody();
    }
    // Closing with unread bytes would reset the connection and could destroy the answer
    // before the client reads it: what the client still sends is read and dropped first,
    // for as long as it keeps coming, up to a bound.
    std::vector<char> scratch;
    std::int64_t dropped = 0;
    try {
        while (dropped < kRefusalDrainLimit) {
            const std::int64_t buffered = connection.InputBufferSize();
            if (buffered > 0) {
                scratch.resize(static_cast<std::size_t>(buffered));
                connection.ReadExact(scratch.data(), static_cast<std::int32_t>(buffered));
                dropped += buffered;
            } else if (!connection.IsConnected() || connection.FillInputBuffer(false, kRefusalDrainWait, false) <= 0) {
                break;
            }
        }
    } catch (const EIdException&) {
        // The client left; the connection ends either way.
    }
    throw EIdHTTPServerError(message);
}

// --- Sessions -----------------------------------------------------------------------------

namespace {

constexpr std::string_view kSessionCookieName = "IDHTTPSESSIONID";

std::string randomSessionId() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string id(15, ' ');
    for (char& c : id) {
        c = kAlphabet[pick(generator)];
    }
    return id;
}

}  // namespace

std::shared_ptr<TIdHTTPSession> TIdHTTPDefaultSessionList::GetSession(std::string_view sessionId,
                                                                      std::string_view remoteIP) {
    const std::lock_guard<std::mutex> guard(lock_);
    for (Entry& entry : sessions_) {
        if (SameText(entry.session->SessionID(), sessionId) &&
            (remoteIP.empty() || SameText(entry.session->RemoteHost(), remoteIP))) {
            entry.lastUse = Clock::now();
            return entry.session;
        }
    }
    return nullptr;
}

std::shared_ptr<TIdHTTPSession> TIdHTTPDefaultSessionList::CreateSession(const std::string& remoteIP) {
    std::shared_ptr<TIdHTTPSession> session;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        std::string id;
        do {
            id = randomSessionId();
        } while (std::any_of(sessions_.begin(), sessions_.end(),
                             [&id](const Entry& entry) { return SameText(entry.session->SessionID(), id); }));
        session = std::make_shared<TIdHTTPSession>(id, remoteIP);
        sessions_.push_back(Entry{session, Clock::now()});
    }
    if (OnSessionStart) {
        OnSessionStart(*session);
    }
    return session;
}

void TIdHTTPDefaultSessionList::Add(std::shared_ptr<TIdHTTPSession> session) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        sessions_.push_back(Entry{session, Clock::now()});
    }
    if (OnSessionStart) {
        OnSessionStart(*session);
    }
}

void TIdHTTPDefaultSessionList::PurgeStaleSessions() {
    std::vector<Entry> ended;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        const Clock::time_point limit = Clock::now() - std::chrono::milliseconds(sessionTimeout_);
        const auto stale = std::stable_partition(sessions_.begin(), sessions_.end(),
                                                 [limit](const Entry& entry) { return entry.lastUse >= limit; });
        std::move(stale, sessions_.end(), std::back_inserter(ended));
        sessions_.erase(stale, sessions_.end());
    }
    endSessions(std::move(ended));
}

void TIdHTTPDefaultSessionList::Clear() {
    std::vector<Entry> ended;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        ended.swap(sessions_);
    }
    endSessions(std::move(ended));
}

std::size_t TIdHTTPDefaultSessionList::Count() {
    const std::lock_guard<std::mutex> guard(lock_);
    return sessions_.size();
}

void TIdHTTPDefaultSessionList::endSessions(std::vector<Entry> ended) {
    if (OnSessionEnd) {
        for (const Entry& entry : ended) {
            OnSessionEnd(*entry.session);
        }
    }
}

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
    if (!readHeaderLines(connection, *request)) {
        refuseRequest(connection, 431, kHeaderBlockTooLarge);
    }
    request->ParseHeaderLines();
    const bool clientCloses = detail::ClientAsksToClose(request->Connection(), version);

    std::unique_ptr<TStream> postStream;
    MakePostStream(thread, postStream);
    const bool serverStream = postStream == nullptr;
    if (serverStream) {
        postStream = std::make_unique<TStringStream>();
    }
    if (!readBody(connection, *request, *postStream)) {
        refuseRequest(connection, 413, kRequestBodyTooLarge);
    }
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
            request->DecodeParams(request->ParamText(), maxParamCount_);
        } else {
            request->DecodeParams(request->QueryText(), maxParamCount_);
        }
    }

    TStringList cookieValues;
    request->HeaderLines().HeaderValues("Cookie", &cookieValues);
    ParseRequestCookies(cookieValues, request->RequestCookies(), maxCookieCount_);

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
    response->SetCloseAfterResponse(!keepAlive_ || clientCloses);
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
    if (clientCloses && !response->CloseAfterResponse()) {
        // The client reads to the end of the connection or asked to close: it ends here.
        response->SetCloseAfterResponse(true);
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
