/*
 * Keeps live sessions in a vector under one lock and ends those left unused too long. A lookup
 * renews an entry's last use, which PurgeStaleSessions compares with the timeout; the cleaner
 * thread runs that purge periodically until Stop. Sessions enter or leave the vector under the
 * lock, but the start and end handlers run after it is released, so a handler can call the list
 * again without deadlock.
 */
#include "http/IdHTTPSession.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <random>

#include "text/IdGlobal.h"

namespace tarvex {

namespace {

constexpr auto kCleanerPeriod = std::chrono::milliseconds(1000);

// Called only under the session list's lock. One generator for the process: held per
// thread it would sit in every thread's static storage, which each new thread clears,
// in the program's thousands of peer threads that never start a session.
std::string randomSessionId() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 generator{std::random_device{}()};
    // The bounds are inclusive and sizeof counts the closing null: 63 - 2 = 61 is the index of the
    // last character, '9'.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string id(15, ' ');
    for (char& c : id) {
        c = kAlphabet[pick(generator)];
    }
    return id;
}

}  // namespace

// --- TIdHTTPDefaultSessionList ----------------------------------------------------------

std::shared_ptr<TIdHTTPSession> TIdHTTPDefaultSessionList::GetSession(std::string_view sessionId,
                                                                      std::string_view remoteIP) {
    const std::lock_guard<std::mutex> guard(lock_);
    for (Entry& entry : sessions_) {
        if (SameText(entry.session->SessionID(), sessionId) &&
            (remoteIP.empty() || SameText(entry.session->RemoteHost(), remoteIP))) {
            // A session past its timeout but not yet purged is still found here, and this renewal
            // keeps it alive.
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
        // Identifiers compare without regard to case, so one differing from a live one only in
        // case is drawn again. The lock is held until the entry is added, so two callers cannot
        // settle on the same identifier.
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

// The session must not be null, as lookups dereference each entry. Its identifier is not checked
// for duplicates; GetSession returns the first match in the vector.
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
        // With a timeout of 5000 and the clock at 20000 the limit is 15000: an entry last used at
        // 15000 stays, one at 14999 ends. Live entries keep their order.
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

// The entries have already left the list, so no other purge or Clear can end them again. Their
// shares are dropped on return, and a request still holding a session keeps it valid.
void TIdHTTPDefaultSessionList::endSessions(std::vector<Entry> ended) {
    if (OnSessionEnd) {
        for (const Entry& entry : ended) {
            OnSessionEnd(*entry.session);
        }
    }
}

// --- SessionCleaner -----------------------------------------------------------------------

void SessionCleaner::Start(TIdHTTPDefaultSessionList& sessions) {
    // Assigning to a std::thread that is still joinable would end the program, so an earlier run
    // is joined first.
    Stop();
    {
        const std::lock_guard<std::mutex> guard(lock_);
        // An earlier Stop left the flag set, and the new thread would quit at once.
        stop_ = false;
    }
    thread_ = std::thread([this, &sessions] {
        std::unique_lock<std::mutex> lock(lock_);
        // The wait yields false when the period passes, which starts a purge, and true once stop_
        // is set, which ends the loop. The flag is tested before sleeping, so an early Stop is not
        // missed.
        while (!wake_.wait_for(lock, kCleanerPeriod, [this] { return stop_; })) {
            // Released during the purge so that Stop can set its flag while handlers run.
            lock.unlock();
            try {
                sessions.PurgeStaleSessions();
            } catch (const std::exception&) {
                // An end-of-session handler failed; the cleaner goes on with the next round.
                // Anything that is not an exception is a fault and ends the program loudly.
            }
            lock.lock();
        }
    });
}

// Must not be called from an end handler running on the cleaner thread, which would then be
// joining itself.
void SessionCleaner::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    {
        const std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    // The lock is free again by now; the thread needs it to wake and leave its loop.
    thread_.join();
}

}  // namespace tarvex
