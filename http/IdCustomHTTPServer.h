#pragma once
// The HTTP server: reads requests into their records, hands them to the
// application and writes the answers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http/IdHTTPHeaderInfo.h"
#include "http/IdHTTPSession.h"
#include "server/IdTCPServer.h"
#include "text/Streams.h"

namespace tarvex {

class TIdTCPConnection;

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
    // A request line longer than the connection's MaxLineLength is answered 414, and
    // the connection closes.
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
    // Time-outs in milliseconds (0: no limit). A request line and header block not
    // complete this long after the request's first byte is answered 408 and the
    // connection closes; a new connection silent that long is closed.
    static constexpr std::int32_t kDefaultRequestHeadTimeout = 60000;
    // A connection with no new request begun this long after its last answer is closed.
    static constexpr std::int32_t kDefaultKeepAliveTimeout = 75000;
    // A request body with no byte arriving for this long is answered 408 and the
    // connection closes; a body that keeps coming, however slowly, is read on.
    static constexpr std::int32_t kDefaultRequestBodyTimeout = 60000;
    // An answer whose client takes no byte for this long is dropped with its connection.
    static constexpr std::int32_t kDefaultSendTimeout = 60000;

    TIdCustomHTTPServer();
    // Deactivates first, while the HTTP part still exists.
    ~TIdCustomHTTPServer() override;

    // Reads and answers requests until the connection is to close; always true.
    bool ServeConnection(TIdPeerThread& thread) override;
    // The same on a connection given apart from the thread whose handlers see it
    // (the thread's own connection above; a scripted one in tests).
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

    // 0: no limit.
    [[nodiscard]] std::int64_t MaxHeaderBlockSize() const { return maxHeaderBlockSize_; }
    void SetMaxHeaderBlockSize(std::int64_t value) { maxHeaderBlockSize_ = value; }
    // 0: no limit.
    [[nodiscard]] std::int64_t MaxRequestBodySize() const { return maxRequestBodySize_; }
    void SetMaxRequestBodySize(std::int64_t value) { maxRequestBodySize_ = value; }
    [[nodiscard]] std::size_t MaxParamCount() const { return maxParamCount_; }
    void SetMaxParamCount(std::size_t value) { maxParamCount_ = value; }
    [[nodiscard]] std::size_t MaxCookieCount() const { return maxCookieCount_; }
    void SetMaxCookieCount(std::size_t value) { maxCookieCount_ = value; }
    [[nodiscard]] std::int32_t RequestHeadTimeout() const { return requestHeadTimeout_; }
    void SetRequestHeadTimeout(std::int32_t value) { requestHeadTimeout_ = value; }
    [[nodiscard]] std::int32_t RequestBodyTimeout() const { return requestBodyTimeout_; }
    void SetRequestBodyTimeout(std::int32_t value) { requestBodyTimeout_ = value; }
    [[nodiscard]] std::int32_t KeepAliveTimeout() const { return keepAliveTimeout_; }
    void SetKeepAliveTimeout(std::int32_t value) { keepAliveTimeout_ = value; }
    [[nodiscard]] std::int32_t SendTimeout() const { return sendTimeout_; }
    void SetSendTimeout(std::int32_t value) { sendTimeout_ = value; }

    TIdHTTPGetEvent OnCommandGet;
    TIdHTTPOtherEvent OnCommandOther;
    TOnCreatePostStream OnCreatePostStream;
    TOnCreateSession OnCreateSession;
    TIdHTTPInvalidSessionEvent OnInvalidSession;
    TOnSessionStartEvent OnSessionStart;
    TOnSessionEndEvent OnSessionEnd;

protected:
    // A 503 and a close: all an unserved connection can still be told.
    void RefuseUnserved(TIdTCPServerConnection& connection) noexcept override;

private:
    // Requests one after another until one ends the connection; a reset by the client,
    // a socket closed under the cycle and a connection idle past its time end it quietly.
    void serveRequests(TIdPeerThread& thread, TIdTCPConnection& connection);
    // One request and its answer in three stages; false when the connection is to
    // close afterwards (close: the answer for a request OnCommandGet does not take).
    bool serveRequest(TIdPeerThread& thread, TIdTCPConnection& connection, TIdHTTPRequestInfo& request,
                      TIdHTTPResponseInfo& response, bool close);
    // The request read and decoded into its record; false when its method went to
    // RunOtherCommand instead.
    bool parseRequest(TIdPeerThread& thread, TIdTCPConnection& connection, TIdHTTPRequestInfo& request);
    void readBody(TIdPeerThread& thread, TIdTCPConnection& connection, TIdHTTPRequestInfo& request);
    // The response record filled by the handler (a 500 answer for its error).
    void dispatchRequest(TIdPeerThread& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response);
    // The header block unless the handler wrote it, then the body unless for HEAD.
    static void writeResponse(const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response);
    // Answers a request over a limit (code, the message as body, Connection: close),
    // reads and drops what the client still sends, then raises the message as
    // EIdHTTPServerError, which ends the connection.
    [[noreturn]] void refuseRequest(TIdTCPConnection& connection, const TIdHTTPRequestInfo& request,
                                    std::int32_t code, std::string_view message) const;
    // Waits for the first byte of a request, at most ms (0: no limit); false when none came.
    static bool awaitRequest(TIdTCPConnection& connection, std::int32_t ms);
    // The request line; 414 when it is longer than the connection's MaxLineLength.
    // The request line into line (the record's, whose memory is kept).
    void readRequestLine(TIdTCPConnection& connection, const TIdHTTPRequestInfo& request, std::string& line) const;
    // The header block into the request's header lines; 431 when it or a line is too long.
    void readHeaderBlock(TIdTCPConnection& connection, TIdHTTPRequestInfo& request) const;
    // 400 for a head that could be read two ways: two Host lines, a Content-Length
    // that is not digits alone or differs between lines, or one with a Transfer-Encoding.
    void checkFraming(TIdTCPConnection& connection, const TIdHTTPRequestInfo& request) const;

    // What a refused client may still send before the connection closes, and how long
    // a pause in it ends the wait (milliseconds).
    static constexpr std::int64_t kRefusalDrainLimit = std::int64_t{4} << 20;
    static constexpr std::int32_t kRefusalDrainWait = 200;
    // The request's session from its cookies; false when an invalid-session handler stopped processing.
    bool FindSessionFromCookie(TIdPeerThread& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response);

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
    std::int32_t requestHeadTimeout_ = kDefaultRequestHeadTimeout;
    std::int32_t requestBodyTimeout_ = kDefaultRequestBodyTimeout;
    std::int32_t keepAliveTimeout_ = kDefaultKeepAliveTimeout;
    std::int32_t sendTimeout_ = kDefaultSendTimeout;
    TIdHTTPDefaultSessionList liveSessions_;
    // Runs only while sessions are on; started and stopped by the thread that sets Active.
    SessionCleaner sessionCleaner_;
};

namespace detail {

// True when a request asks to close the connection after its answer: "close" among the
// Connection tokens, or HTTP/1.0 without "keep-alive".
[[nodiscard]] bool ClientAsksToClose(std::string_view connectionValue, std::string_view version);

}  // namespace detail

}  // namespace tarvex
