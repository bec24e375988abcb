// The request cycle over a scripted transport: no socket and no running thread, so
// every receive and every send is in the test's hands.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "connection/IdTCPConnection.h"
#include "http/IdHTTPServer.h"
#include "errors/IdException.h"
#include "test_support/ScriptedIOHandler.h"
#include "text/Streams.h"

namespace tarvex {
namespace {

// Two requests on one connection (the second with a form body), then the client's close.
const std::string kRequests =
    "GET /a%20b.html?x=1 HTTP/1.1\r\nHost: book\r\nCookie: c=1\r\n\r\n"
    "POST /form HTTP/1.1\r\nContent-Length: 5\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\nk=v+w";

struct Outcome {
    std::string sent;
    std::vector<std::string> seen;  // what the handler saw of each request
    std::string error;              // what left ServeConnection; empty when it returned
    bool dropped = false;           // the transport was shut
};

// One connection served by ServeConnection on the calling thread (the peer thread
// object is never started). A GET is answered
// with a text, a POST with a stream that leaves in several sends.
class ScriptedCycle {
public:
    ScriptedCycle() {
        server_.SetKeepAlive(true);
        server_.OnCommandGet = [this](TIdPeerThread&, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
            seen_.push_back(request.RequestMethod() + " " + request.DocumentPath() + " " + request.Host() + " " +
                            request.FormText() + " " + (request.ParamList().Count() > 0 ? request.ParamList()[0] : "") +
                            " " + std::to_string(request.RequestCookies().Count()) + " " + request.ClientAddress());
            if (request.RequestMethod() == "POST") {
                response.SetBodyStream(std::make_unique<TStringStream>(std::string(40, 'p')));
            } else {
                response.SetBodyText("hello");
            }
        };
    }

    Outcome serve(ScriptedIOHandler& io) {
        seen_.clear();
        io.remoteAddress = "192.0.2.7";
        TIdTCPConnection connection;
        connection.SetIOHandler(&io);
        connection.SetSendBufferSize(16);
        Outcome outcome;
        try {
            server_.ServeConnection(thread_, connection);
        } catch (const Exception& error) {
            outcome.error = error.Message();
        }
        outcome.sent = io.sent();
        outcome.seen = seen_;
        outcome.dropped = !io.IOActive();
        return outcome;
    }

private:
    TIdHTTPServer server_;
    TIdPeerThread thread_;
    std::vector<std::string> seen_;
};

Outcome unsplit(ScriptedCycle& cycle) {
    ScriptedIOHandler io;
    io.data(kRequests).close();
    return cycle.serve(io);
}

TEST(ScriptedRequestCycle, InputSplitAtEveryPositionGivesTheSameAnswers) {
    ScriptedCycle cycle;
    const Outcome reference = unsplit(cycle);
    ASSERT_EQ(reference.seen.size(), 2u);
    EXPECT_EQ(reference.seen[0], "GET /a b.html book  x=1 1 192.0.2.7");
    EXPECT_EQ(reference.seen[1], "POST /form  k=v+w k=v w 0 192.0.2.7");
    EXPECT_EQ(reference.error, "Connection Closed Gracefully.");
    EXPECT_TRUE(reference.dropped);
    const std::string firstAnswer = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Type: text/html\r\n"
                                    "Content-Length: 5\r\nServer: Tarvex/2.0.3\r\n\r\nhello";
    ASSERT_EQ(reference.sent.substr(0, firstAnswer.size()), firstAnswer);

    for (std::size_t cut = 1; cut < kRequests.size(); ++cut) {
        ScriptedIOHandler io;
        io.split(kRequests, {cut}).close();
        const Outcome split = cycle.serve(io);
        EXPECT_EQ(split.sent, reference.sent) << "cut at " << cut;
        EXPECT_EQ(split.seen, reference.seen) << "cut at " << cut;
        EXPECT_EQ(split.error, reference.error) << "cut at " << cut;
    }
    ScriptedIOHandler io;
    for (const char c : kRequests) {
        io.data(std::string(1, c));
    }
    io.close();
    const Outcome byteByByte = cycle.serve(io);
    EXPECT_EQ(byteByByte.sent, reference.sent);
    EXPECT_EQ(byteByByte.seen, reference.seen);
}

// A receive or a send fails at the n-th call, for every n until none is reached:
// the connection always ends, what was sent is the start of the full answers, and
// the error is a network error or none.
TEST(ScriptedRequestCycle, FailureAtEveryReadAndWriteEndsTheConnectionCleanly) {
    ScriptedCycle cycle;
    const Outcome reference = unsplit(cycle);
    // A reset (10054) is an ordinary end and swallowed; an abort (10053) is reported.
    for (const std::int32_t errorNumber : {10054, 10053}) {
        bool reachedEnd = false;
        for (std::size_t n = 0; !reachedEnd; ++n) {
            ScriptedIOHandler io;
            // Small receives, so that a failure can land inside each part of a request.
            std::size_t receives = 0;
            for (std::size_t at = 0; at < kRequests.size(); at += 7, ++receives) {
                if (receives == n) {
                    io.fail(errorNumber);
                }
                io.data(kRequests.substr(at, 7));
            }
            reachedEnd = n >= receives;
            io.close();
            const Outcome outcome = cycle.serve(io);
            const std::string row = "receive " + std::to_string(n) + " fails with " + std::to_string(errorNumber);
            EXPECT_TRUE(outcome.dropped) << row;
            EXPECT_EQ(reference.sent.compare(0, outcome.sent.size(), outcome.sent), 0) << row;
            if (reachedEnd) {
                EXPECT_EQ(outcome.sent, reference.sent) << row;
            } else if (errorNumber == 10054) {
                EXPECT_EQ(outcome.error, "") << row;
            } else {
                // Reported to the peer thread: the abort itself, or, when it left bytes
                // buffered, the close or the unfinished request those bytes make.
                EXPECT_NE(outcome.error, "") << row;
            }
        }
    }
    for (const std::int32_t result : {-1, 0}) {
        bool reachedEnd = false;
        for (std::size_t n = 0; !reachedEnd; ++n) {
            ScriptedIOHandler io;
            io.data(kRequests).close();
            std::vector<std::int32_t> sends(n, std::numeric_limits<std::int32_t>::max());
            sends.push_back(result);
            io.scriptSendResults(sends, 10054);
            const Outcome outcome = cycle.serve(io);
            reachedEnd = outcome.sent == reference.sent;
            const std::string row = "send " + std::to_string(n) + " returns " + std::to_string(result);
            EXPECT_TRUE(outcome.dropped) << row;
            EXPECT_EQ(reference.sent.compare(0, outcome.sent.size(), outcome.sent), 0) << row;
            EXPECT_LE(outcome.seen.size(), 2u) << row;
            ASSERT_LT(n, 100u) << row;
        }
    }
}

}  // namespace
}  // namespace tarvex
