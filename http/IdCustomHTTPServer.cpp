/*
 * Starts and stops the HTTP server, passes its events to the application's handlers and ties
 * requests to sessions. Activation hands the session settings to the live list before the TCP
 * server starts, and the cleaner follows only once that has succeeded. For a request,
 * FindSessionFromCookie looks up the session named by its cookies and may have StartSession make a
 * new one, whose cookie goes out with the answer. The handlers are optional, and without one the
 * matching virtual method does nothing.
 */
#include "http/IdCustomHTTPServer.h"

#include <algorithm>
#include <cstdio>
#include <new>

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

// --- TIdCustomHTTPServer -----------------------------------------------------------------------

TIdCustomHTTPServer::TIdCustomHTTPServer() {
    SetDefaultPort(80);
}

// The cleaner works on liveSessions_, so it is stopped before the list is emptied.
TIdCustomHTTPServer::~TIdCustomHTTPServer() {
    stopForDestruction();
    sessionCleaner_.Stop();
    liveSessions_.Clear();
}

void TIdCustomHTTPServer::SetActive(bool value) {
    // Setting the current value again does nothing, so a time-out or session handler changed while
    // the server is active reaches the list only at the next activation.
    if (value == Active()) {
        return;
    }
    if (value) {
        if (sessionTimeOut_ != 0) {
            liveSessions_.SetSessionTimeout(sessionTimeOut_);
        } else {
            // A time-out of 0, the default, turns sessions off, and they stay off: SetSessionState
            // must be called again after a time-out is set.
            sessionState_ = false;
        }
        liveSessions_.OnSessionStart = OnSessionStart;
        liveSessions_.OnSessionEnd = OnSessionEnd;
        TIdTCPServer::SetActive(true);
        if (sessionState_) {
            sessionCleaner_.Start(liveSessions_);
        }
    } else {
        // Undoes activation in reverse: first the server, then the cleaner, and the sessions last.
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

// Null means the application made no session, and StartSession then has the live list create one.
std::unique_ptr<TIdHTTPSession> TIdCustomHTTPServer::MakeSessionHook(TIdPeerThread& thread) {
    std::unique_ptr<TIdHTTPSession> session;
    if (OnCreateSession) {
        OnCreateSession(thread, session);
    }
    return session;
}

// Without a handler continueProcessing stays as it was, so a request with an unknown session id is
// still served.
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
    // If opening the file raises, the response is still untouched. The size is read before the
    // move, because afterwards the response owns the stream and file is null.
    auto file = std::make_unique<TFileStream>(fileName);
    response.SetContentLength(file->Size());
    response.SetBodyStream(std::move(file));
    response.WriteHeaderBlock();
    response.WriteBody();
}

// --- Sessions -----------------------------------------------------------------------------

std::shared_ptr<TIdHTTPSession> TIdCustomHTTPServer::StartSession(TIdPeerThread& thread, TIdHTTPRequestInfo& request,
                                                                   TIdHTTPResponseInfo& response) {
    std::shared_ptr<TIdHTTPSession> session;
    if (std::unique_ptr<TIdHTTPSession> made = MakeSessionHook(thread)) {
        session = std::move(made);
        // A session made by the application has to be added to the list here, or the client's next
        // request could not find it by its id.
        liveSessions_.Add(session);
    } else {
        session = liveSessions_.CreateSession(request.ClientAddress());
    }
    // No lifetime is set, so the cookie goes out without expires or max-age and a browser drops it
    // when its own session ends. Path "/" makes it come back for every path on the host.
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
    // A client may send several cookies with this name, so each is tried until one names a live
    // session. With such cookies at 0 and 3 and the first one stale, the search resumes at 1 and
    // finds 3. Each stale one is reported, so the handler can run more than once for a request.
    for (int i = cookies.IndexOfCookie(0, kSessionCookieName); i >= 0 && !session;
         i = cookies.IndexOfCookie(i + 1, kSessionCookieName)) {
        // A copy, because the handler below gets the request itself and could change its cookies.
        const std::string id = cookies.CookieAt(static_cast<std::size_t>(i)).PairValue();
        session = liveSessions_.GetSession(id, request.ClientAddress());
        if (!session) {
            ReportInvalidSession(thread, request, response, continueProcessing, id);
        }
    }
    if (!session && autoStartSession_ && continueProcessing) {
        session = StartSession(thread, request, response);
    }
    // Both records are set even when processing is to stop, and hold null when there is no
    // session.
    request.SetCurrentSession(session);
    response.SetCurrentSession(session);
    return continueProcessing;
}

}  // namespace tarvex
