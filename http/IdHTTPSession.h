#pragma once
// HTTP sessions: an identifier handed to the client in a cookie, the list of live
// sessions and the cleaner that ends idle ones. This program never switches them on.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "text/StringList.h"

namespace tarvex {

// The cookie that carries a session's identifier.
inline constexpr std::string_view kSessionCookieName = "IDHTTPSESSIONID";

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

// The thread that ends idle sessions of a list once a second while it runs.
class SessionCleaner {
public:
    SessionCleaner() = default;
    SessionCleaner(const SessionCleaner&) = delete;
    SessionCleaner& operator=(const SessionCleaner&) = delete;
    // Stops and waits.
    ~SessionCleaner() { Stop(); }

    // The list must outlive the cleaner or the next Stop.
    void Start(TIdHTTPDefaultSessionList& sessions);
    // Wakes the thread and waits for it; nothing when it does not run.
    void Stop();
    [[nodiscard]] bool Running() const { return thread_.joinable(); }

private:
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;  // lock_
};

}  // namespace tarvex
