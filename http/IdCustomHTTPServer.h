#pragma once
// The request and response records of one HTTP request, and the HTTP server that
// reads requests into them, hands them to the application and writes the answers.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <string>
#include <string_view>

#include <functional>

#include "http/IdCookie.h"
#include "http/IdHTTPHeaderInfo.h"
#include "server/IdTCPServer.h"
#include "text/Streams.h"
#include "text/StringList.h"

namespace tarvex {

class TIdTCPConnection;
class TIdHTTPRequestInfo;
class TIdHTTPResponseInfo;
class TIdCustomHTTPServer;

inline constexpr std::string_view kServerSoftwareName = "Tarvex/2.0.3";

// An HTTP session: an identifier handed to the client in a cookie, the address it
// started from, and the application's values. This program never switches sessions on.
// Records and the session list share a session, so one ended by the cleaner stays
// valid for a request still using it.
class TIdHTTPSession {
public:
    TIdHTTPSession(std::string sessionId, std::string remoteHost)
        : sessionId_(std::move(sessionId)), remoteHost_(std::move(remoteHost)) {}
    virtual ~TIdHTTPSession() = default;
    TIdHTTPSession(const TIdHTTPSession&) = delete;
    TIdHTTPSession& operator=(const TIdHTTPSession&) = delete;

    [[nodiscard]] const std::string& SessionID() const { return sessionId_; }
    void SetSessionID(std::string value) { sessionId_ = std::move(value); }
    [[nodiscard]] const std::string& RemoteHost() const { return remoteHost_; }
    void SetRemoteHost(std::string value) { remoteHost_ = std::move(value); }
    // The application's values; used by the thread of the request only.
    [[nodiscard]] TStringList& Content() { return content_; }

private:
    std::string sessionId_;
    std::string remoteHost_;
    TStringList content_;
};

using TOnSessionStartEvent = std::function<void(TIdHTTPSession& Sender)>;
using TOnSessionEndEvent = std::function<void(TIdHTTPSession& Sender)>;

// The live sessions, shared by the peer threads and the cleaner.
class TIdHTTPDefaultSessionList {
public:
    using Clock = std::chrono::steady_clock;

    // The live session of that identifier started from that address (an empty address:
    // the identifier alone decides), renewed; null when none. Both compare without regard to case.
    [[nodiscard]] std::shared_ptr<TIdHTTPSession> GetSession(std::string_view sessionId, std::string_view remoteIP);
    // A new session with 15 random letters and digits no live session has, added and started.
    std::shared_ptr<TIdHTTPSession> CreateSession(const std::string& remoteIP);
    // Adds a session the application made and fires OnSessionStart.
    void Add(std::shared_ptr<TIdHTTPSession> session);
    // Ends the sessions idle for longer than SessionTimeout.
    void PurgeStaleSessions();
    // Ends every session.
    void Clear();
    [[nodiscard]] std::size_t Count();

    // Milliseconds; set before the server starts.
    [[nodiscard]] std::int32_t SessionTimeout() const { return sessionTimeout_; }
    void SetSessionTimeout(std::int32_t value) { sessionTimeout_ = value; }
    // Set before the server starts; fired outside the list's lock.
    TOnSessionStartEvent OnSessionStart;
    TOnSessionEndEvent OnSessionEnd;

private:
    struct Entry {
        std::shared_ptr<TIdHTTPSession> session;
        Clock::time_point lastUse;
    };
    void endSessions(std::vector<Entry> ended);

    std::mutex lock_;
    std::vector<Entry> sessions_;  // lock_
    std::int32_t sessionTimeout_ = 0;
};

class TIdHTTPRequestInfo : public TIdRequestHeaderInfo {
public:
    TIdHTTPRequestInfo();

    // Fills ParamList from a parameter text: one decoded entry per piece between "&",
    // at most maxCount of them (the rest is dropped).
    void DecodeParams(std::string_view text, std::size_t maxCount = std::numeric_limits<std::size_t>::max());

    [[nodiscard]] bool HasCredentials() const { return hasCredentials_; }
    void SetHasCredentials(bool value) { hasCredentials_ = value; }
    [[nodiscard]] TIdServerCookies& RequestCookies() { return *requestCookies_; }
    [[nodiscard]] const TIdServerCookies& RequestCookies() const { return *requestCookies_; }
    [[nodiscard]] TStringList& ParamList() { return *paramList_; }
    [[nodiscard]] const TStringList& ParamList() const { return *paramList_; }
    // The stream that received the body, when the application supplied one.
    [[nodiscard]] TStream* PostedBody() const { return postedBody_.get(); }
    void SetPostedBody(std::unique_ptr<TStream> value) { postedBody_ = std::move(value); }
    std::unique_ptr<TStream> TakePostedBody() { return std::move(postedBody_); }
    [[nodiscard]] const std::string& RequestLine() const { return requestLine_; }
    void SetRequestLine(std::string value) { requestLine_ = std::move(value); }
    [[nodiscard]] const std::string& ClientAddress() const { return clientAddress_; }
    void SetClientAddress(std::string value) { clientAddress_ = std::move(value); }
    [[nodiscard]] TIdHTTPSession* CurrentSession() const { return currentSession_.get(); }
    void SetCurrentSession(std::shared_ptr<TIdHTTPSession> value) { currentSession_ = std::move(value); }
    [[nodiscard]] const std::string& DocumentPath() const { return documentPath_; }
    void SetDocumentPath(std::string value) { documentPath_ = std::move(value); }
    [[nodiscard]] const std::string& RequestMethod() const { return requestMethod_; }
    void SetRequestMethod(std::string value) { requestMethod_ = std::move(value); }
    [[nodiscard]] const std::string& ProtocolVersion() const { return protocolVersion_; }
    void SetProtocolVersion(std::string value) { protocolVersion_ = std::move(value); }
    [[nodiscard]] const std::string& AuthUser() const { return authUser_; }
    void SetAuthUser(std::string value) { authUser_ = std::move(value); }
    [[nodiscard]] const std::string& AuthPass() const { return authPass_; }
    void SetAuthPass(std::string value) { authPass_ = std::move(value); }
    [[nodiscard]] const std::string& ParamText() const { return paramText_; }
    void SetParamText(std::string value) { paramText_ = std::move(value); }
    [[nodiscard]] const std::string& QueryText() const { return queryText_; }
    void SetQueryText(std::string value) { queryText_ = std::move(value); }
    [[nodiscard]] const std::string& FormText() const { return formText_; }
    void SetFormText(std::string value) { formText_ = std::move(value); }

private:
    bool hasCredentials_ = false;
    std::unique_ptr<TIdServerCookies> requestCookies_;
    std::unique_ptr<TStringList> paramList_;
    std::unique_ptr<TStream> postedBody_;
    std::string requestLine_;
    std::string clientAddress_;
    std::shared_ptr<TIdHTTPSession> currentSession_;
    std::string documentPath_;
    std::string requestMethod_;
    std::string protocolVersion_;
    std::string authUser_;
    std::string authPass_;
    std::string paramText_;
    std::string queryText_;
    std::string formText_;
};

class TIdHTTPResponseInfo : public TIdResponseHeaderInfo {
public:
    // The connection the answer is written to (not owned).
    explicit TIdHTTPResponseInfo(TIdTCPConnection* connection);
    ~TIdHTTPResponseInfo() override;

    // Entity lines, then Server, Content-Type, Location, Content-Length and
    // Last-Modified; a BasicRealm turns the answer into a 401 challenge.
    void BuildHeaderLines() override;

    // Frees an owned body stream; either way there is no body stream afterwards.
    void ReleaseBodyStream();
    // Also sets Connection to "close" or "keep-alive".
    void SetCloseAfterResponse(bool value);
    // Sets the reason text from the table; 404 also closes the connection after the answer.
    void SetStatusCode(std::int32_t code);
    // The status line and the header block, once, in one send.
    void WriteHeaderBlock();
    // The body text, else the body stream, else a default page; the header block first
    // when it has not been written.
    void WriteBody();

    [[nodiscard]] const std::string& BasicRealm() const { return basicRealm_; }
    void SetBasicRealm(std::string value) { basicRealm_ = std::move(value); }
    [[nodiscard]] TIdTCPConnection* WriteConnection() const { return writeConnection_; }
    [[nodiscard]] std::int32_t StatusCode() const { return statusCode_; }
    [[nodiscard]] TIdServerCookies& ResponseCookies() { return *responseCookies_; }
    [[nodiscard]] TStream* BodyStream() const { return bodyStream_; }
    // The record owns this stream and frees it after sending or at its end.
    void SetBodyStream(std::unique_ptr<TStream> stream);
    // A stream the record only refers to (OwnsBodyStream false); it must outlive the record.
    void SetBodyStream(TStream* stream);
    [[nodiscard]] const std::string& BodyText() const { return bodyText_; }
    void SetBodyText(std::string value) { bodyText_ = std::move(value); }
    [[nodiscard]] bool CloseAfterResponse() const { return closeAfterResponse_; }
    [[nodiscard]] bool OwnsBodyStream() const { return ownedBodyStream_ != nullptr || bodyStream_ == nullptr; }
    [[nodiscard]] bool HeaderSent() const { return headerSent_; }
    [[nodiscard]] const std::string& StatusText() const { return statusText_; }
    void SetStatusText(std::string value) { statusText_ = std::move(value); }
    [[nodiscard]] TIdHTTPSession* CurrentSession() const { return currentSession_.get(); }
    void SetCurrentSession(std::shared_ptr<TIdHTTPSession> value) { currentSession_ = std::move(value); }
    [[nodiscard]] const std::string& SoftwareName() const { return softwareName_; }
    void SetSoftwareName(std::string value) { softwareName_ = std::move(value); }

private:
    std::string basicRealm_;
    TIdTCPConnection* writeConnection_;
    std::int32_t statusCode_ = 200;
    std::unique_ptr<TIdServerCookies> responseCookies_;
    TStream* bodyStream_ = nullptr;
    std::unique_ptr<TStream> ownedBodyStream_;
    std::string bodyText_;
    bool closeAfterResponse_ = false;
    bool headerSent_ = false;
    std::string statusText_;
    std::shared_ptr<TIdHTTPSession> currentSession_;
    std::string softwareName_;
};

// The reason text of a status code; "Unknown Response Code" for codes not in the table.
[[nodiscard]] std::string_view StatusTextOf(std::int32_t code);

using TIdHTTPGetEvent = std::function<void(TIdPeerThread& AThread, TIdHTTPRequestInfo& ARequestInfo,
                                            TIdHTTPResponseInfo& AResponseInfo)>;
using TIdHTTPOtherEvent = std::function<void(TIdPeerThread& Thread, const std::string& asCommand,
                                              const std::string& asData, const std::string& asVersion)>;
using TOnCreatePostStream = std::function<void(TIdPeerThread& ASender, std::unique_ptr<TStream>& VPostStream)>;
using TOnCreateSession = std::function<void(TIdPeerThread& ASender, std::unique_ptr<TIdHTTPSession>& VHTTPSession)>;
using TIdHTTPInvalidSessionEvent =
    std::function<void(TIdPeerThread& Thread, TIdHTTPRequestInfo& ARequestInfo, TIdHTTPResponseInfo& AResponseInfo,
                       bool& VContinueProcessing, const std::string& AInvalidSessionID)>;
// The HTTP/1.1 server: reads requests on each connection, hands them to OnCommandGet
// and writes the answers, keeping the connection for further requests while
// KeepAlive holds and no answer asked to close.
class TIdCustomHTTPServer : public TIdTCPServer {
public:
    // A header block larger than this (lines and their CR LF counted), or a header
    // line longer than the connection's MaxLineLength, is answered 431 and the
    // connection closes.
    static constexpr std::int64_t kDefaultMaxHeaderBlockSize = std::int64_t{1} << 20;
    // A request body declared larger than this, or read until the close past it, is
    // answered 413 and the connection closes. The book never takes uploads.
    static constexpr std::int64_t kDefaultMaxRequestBodySize = std::int64_t{1} << 20;
    // Parameters and cookies kept per request; what lies beyond is dropped.
    static constexpr std::size_t kDefaultMaxParamCount = 1000;
    static constexpr std::size_t kDefaultMaxCookieCount = 1000;

    TIdCustomHTTPServer();
    // Deactivates first, while the HTTP part still exists.
    ~TIdCustomHTTPServer() override;

    // Reads and answers requests until the connection is to close; always true.
    bool ServeConnection(TIdPeerThread& thread) override;
    // The same on a connection given apart from the thread, which the handlers still
    // receive: the fuzzing harness feeds one from memory.
    bool ServeConnection(TIdPeerThread& thread, TIdTCPConnection& connection);
    void SetActive(bool value) override;

    // Operations added here, in their slot order.
    virtual std::unique_ptr<TIdHTTPSession> MakeSessionHook(TIdPeerThread& thread);
    virtual void ReportInvalidSession(TIdPeerThread& thread, TIdHTTPRequestInfo& request,
                                      TIdHTTPResponseInfo& response, bool& continueProcessing,
                                      const std::string& invalidSessionId);
    virtual void RunOtherCommand(TIdPeerThread& thread, const std::string& command, const std::string& data,
                                 const std::string& version);
    virtual void RunCommandGet(TIdPeerThread& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response);
    virtual void MakePostStream(TIdPeerThread& thread, std::unique_ptr<TStream>& postStream);
    // Answers with a whole file: its size as length, the header block, then the file.
    virtual void SendFileResponse(TIdPeerThread& thread, TIdHTTPResponseInfo& response, const std::string& fileName);

    [[nodiscard]] bool KeepAlive() const { return keepAlive_; }
    void SetKeepAlive(bool value) { keepAlive_ = value; }
    [[nodiscard]] bool ParseParams() const { return parseParams_; }
    void SetParseParams(bool value) { parseParams_ = value; }
    [[nodiscard]] const std::string& ServerSoftware() const { return serverSoftware_; }
    void SetServerSoftware(std::string value) { serverSoftware_ = std::move(value); }
    [[nodiscard]] bool SessionState() const { return sessionState_; }
    // Raises EIdHTTPCannotSwitchSessionStateWhenActive while the server is active.
    void SetSessionState(bool value);
    [[nodiscard]] bool AutoStartSession() const { return autoStartSession_; }
    void SetAutoStartSession(bool value) { autoStartSession_ = value; }
    [[nodiscard]] std::int32_t SessionTimeOut() const { return sessionTimeOut_; }
    void SetSessionTimeOut(std::int32_t value) { sessionTimeOut_ = value; }
    // The live sessions.
    [[nodiscard]] TIdHTTPDefaultSessionList& LiveSessions() { return liveSessions_; }
    // Starts a session for a request (MakeSessionHook first), with its cookie on the answer.
    std::shared_ptr<TIdHTTPSession> StartSession(TIdPeerThread& thread, TIdHTTPRequestInfo& request,
                                                 TIdHTTPResponseInfo& response);

    [[nodiscard]] std::int64_t MaxHeaderBlockSize() const { return maxHeaderBlockSize_; }
    void SetMaxHeaderBlockSize(std::int64_t value) { maxHeaderBlockSize_ = value; }
    [[nodiscard]] std::int64_t MaxRequestBodySize() const { return maxRequestBodySize_; }
    void SetMaxRequestBodySize(std::int64_t value) { maxRequestBodySize_ = value; }
    [[nodiscard]] std::size_t MaxParamCount() const { return maxParamCount_; }
    void SetMaxParamCount(std::size_t value) { maxParamCount_ = value; }
    [[nodiscard]] std::size_t MaxCookieCount() const { return maxCookieCount_; }
    void SetMaxCookieCount(std::size_t value) { maxCookieCount_ = value; }

    TIdHTTPGetEvent OnCommandGet;
    TIdHTTPOtherEvent OnCommandOther;
    TOnCreatePostStream OnCreatePostStream;
    TOnCreateSession OnCreateSession;
    TIdHTTPInvalidSessionEvent OnInvalidSession;
    TOnSessionStartEvent OnSessionStart;
    TOnSessionEndEvent OnSessionEnd;

private:
    // One request and its answer; false when the connection is to close afterwards.
    bool serveRequest(TIdPeerThread& thread, TIdTCPConnection& connection, bool close);
    // False when the header block or one of its lines is over its limit.
    bool readHeaderLines(TIdTCPConnection& connection, TIdHTTPRequestInfo& request) const;
    // False when the body is over MaxRequestBodySize.
    bool readBody(TIdTCPConnection& connection, TIdHTTPRequestInfo& request, TStream& body) const;
    // Answers a request over a limit (code, the message as body, Connection: close),
    // reads and drops what the client still sends, then raises the message as
    // EIdHTTPServerError, which ends the connection.
    [[noreturn]] void refuseRequest(TIdTCPConnection& connection, std::int32_t code, std::string_view message) const;

    // What a refused client may still send before the connection closes, and how long
    // a pause in it ends the wait (milliseconds).
    static constexpr std::int64_t kRefusalDrainLimit = std::int64_t{4} << 20;
    static constexpr std::int32_t kRefusalDrainWait = 200;
    // The request's session from its cookies; false when an invalid-session handler stopped processing.
    bool FindSessionFromCookie(TIdPeerThread& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response);
    void startSessionCleaner();
    void stopSessionCleaner();

    bool keepAlive_ = false;
    bool parseParams_ = true;
    std::string serverSoftware_;
    bool sessionState_ = false;
    bool autoStartSession_ = false;
    std::int32_t sessionTimeOut_ = 0;
    std::int64_t maxHeaderBlockSize_ = kDefaultMaxHeaderBlockSize;
    std::int64_t maxRequestBodySize_ = kDefaultMaxRequestBodySize;
    std::size_t maxParamCount_ = kDefaultMaxParamCount;
    std::size_t maxCookieCount_ = kDefaultMaxCookieCount;
    TIdHTTPDefaultSessionList liveSessions_;
    // The cleaner, only while sessions are on; written by the thread that sets Active.
    std::thread sessionCleaner_;
    std::mutex cleanerLock_;
    std::condition_variable cleanerWake_;
    bool cleanerStop_ = false;  // cleanerLock_
};

namespace detail {

// True when a request asks to close the connection after its answer: "close" among the
// Connection tokens, or HTTP/1.0 without "keep-alive".
[[nodiscard]] bool ClientAsksToClose(std::string_view connectionValue, std::string_view version);

// Sets the length an answer announces to the bytes that will follow it: the body
// text, else the whole body stream, else none (0).
void SettleContentLength(TIdHTTPResponseInfo& response);

}  // namespace detail

}  // namespace tarvex
