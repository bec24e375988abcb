// The request cycle over a scripted transport: no socket and no running thread, so
// every receive and every send is in the test's hands.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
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

// One run's result in comparable form, so that a disturbed run can be held against an undisturbed
// one.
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
        // The handler captures this, so the object must stay at the address where it was built.
        server_.OnCommandGet = [this](TIdPeerThread&, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
            // One line per request: method, path, host, form text, first parameter, cookie count,
            // address. An empty field leaves two blanks in a row.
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

    // Serves the scripted input to its end on a fresh connection, while the server and the peer
    // thread object carry over from run to run. Clearing seen_ first keeps the runs apart. Errors
    // of the library's Exception type become text in the outcome; any other type would leave
    // through the test.
    Outcome serve(ScriptedIOHandler& io) {
        seen_.clear();
        io.remoteAddress = "192.0.2.7";
        TIdTCPConnection connection;
        connection.SetIOHandler(&io);
        // The 40-byte stream is larger than this buffer, so a failing send can fall inside a body.
        connection.SetSendBufferSize(16);
        Outcome outcome;
        try {
            server_.ServeConnection(thread_, connection);
        } catch (const Exception& error) {
            outcome.error = error.Message();
        }
        outcome.sent = io.sent();
        outcome.seen = seen_;
        // Read after ServeConnection has ended, so it tells whether the server shut the transport.
        outcome.dropped = !io.IOActive();
        return outcome;
    }

private:
    TIdHTTPServer server_;
    TIdPeerThread thread_;
    std::vector<std::string> seen_;
};

// The undisturbed run: the whole input arrives together, then the close.
Outcome unsplit(ScriptedCycle& cycle) {
    ScriptedIOHandler io;
    io.data(kRequests).close();
    return cycle.serve(io);
}

TEST(ScriptedRequestCycle, InputSplitAtEveryPositionGivesTheSameAnswers) {
    ScriptedCycle cycle;
    const Outcome reference = unsplit(cycle);
    ASSERT_EQ(reference.seen.size(), 2u);
    // %20 arrives decoded in the path. The GET has no form, hence the two blanks before x=1; the
    // POST has no Host, hence the two after /form. FormText keeps the "+" while the parameter
    // shows it as a blank.
    EXPECT_EQ(reference.seen[0], "GET /a b.html book  x=1 1 192.0.2.7");
    EXPECT_EQ(reference.seen[1], "POST /form  k=v+w k=v w 0 192.0.2.7");
    // Keep-alive makes the server look for a third request, and the scripted close it finds there
    // gives this error. It is the normal end of a run.
    EXPECT_EQ(reference.error, "Connection Closed Gracefully.");
    EXPECT_TRUE(reference.dropped);
    const std::string firstAnswer = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Type: text/html\r\n"
                                    "Content-Length: 5\r\nServer: Tarvex/2.0.3\r\n\r\nhello";
    ASSERT_EQ(reference.sent.substr(0, firstAnswer.size()), firstAnswer);

    // Starts at 1 and stops before the size, so both parts hold at least one byte.
    for (std::size_t cut = 1; cut < kRequests.size(); ++cut) {
        ScriptedIOHandler io;
        io.split(kRequests, {cut}).close();
        const Outcome split = cycle.serve(io);
        EXPECT_EQ(split.sent, reference.sent) << "cut at " << cut;
        EXPECT_EQ(split.seen, reference.seen) << "cut at " << cut;
        EXPECT_EQ(split.error, reference.error) << "cut at " << cut;
    }
    ScriptedIOHandler io;
    // The extreme case: each line end and the blank line after the headers are spread over several
    // receives.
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
        // n is the receive that fails. The input is 153 bytes, so pieces of 7 make 22 receives: n
        // from 0 to 21 places a failure, and n = 22 places none and must give the full answers.
        for (std::size_t n = 0; !reachedEnd; ++n) {
            ScriptedIOHandler io;
            // Small receives, so that a failure can land inside each part of a request.
            std::size_t receives = 0;
            for (std::size_t at = 0; at < kRequests.size(); at += 7, ++receives) {
                if (receives == n) {
                    // The failure is queued ahead of piece n, so 7 * n bytes come before it.
                    io.fail(errorNumber);
                }
                io.data(kRequests.substr(at, 7));
            }
            reachedEnd = n >= receives;
            io.close();
            const Outcome outcome = cycle.serve(io);
            const std::string row = "receive " + std::to_string(n) + " fails with " + std::to_string(errorNumber);
            EXPECT_TRUE(outcome.dropped) << row;
            // Tests for a prefix: the reference is cut to the length of what was sent. A run that
            // sent more than the reference fails too, because the cut cannot grow past its end.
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
            // The first n sends get the largest result there is and go through; send n then
            // returns -1 or 0.
            std::vector<std::int32_t> sends(n, std::numeric_limits<std::int32_t>::max());
            sends.push_back(result);
            io.scriptSendResults(sends, 10054);
            const Outcome outcome = cycle.serve(io);
            // The number of sends is not known beforehand. Once the failure lies behind the last
            // send, the full answers come out and the loop ends; the limit of 100 below stops it
            // if they never do.
            reachedEnd = outcome.sent == reference.sent;
            const std::string row = "send " + std::to_string(n) + " returns " + std::to_string(result);
            EXPECT_TRUE(outcome.dropped) << row;
            EXPECT_EQ(reference.sent.compare(0, outcome.sent.size(), outcome.sent), 0) << row;
            // A request whose answer failed may have reached the handler already, so seen is
            // bounded here and not tied to what was sent.
            EXPECT_LE(outcome.seen.size(), 2u) << row;
            ASSERT_LT(n, 100u) << row;
        }
    }
}

// What a handler can see of both records, field by field.
std::vector<std::string> recordFields(TIdHTTPRequestInfo& q, TIdHTTPResponseInfo& r) {
    const auto number = [](auto value) { return std::to_string(value); };
    const auto flag = [](bool value) { return std::string(value ? "yes" : "no"); };
    const std::pair<const char*, std::string> fields[] = {
        {"RequestLine", q.RequestLine()}, {"RequestMethod", q.RequestMethod()},
        {"ProtocolVersion", q.ProtocolVersion()}, {"DocumentPath", q.DocumentPath()},
        {"QueryText", q.QueryText()}, {"ParamText", q.ParamText()}, {"FormText", q.FormText()},
        {"ParamList", q.ParamList().Text()}, {"RequestCookies", number(q.RequestCookies().Count())},
        {"HasCredentials", flag(q.HasCredentials())}, {"AuthUser", q.AuthUser()}, {"AuthPass", q.AuthPass()},
        {"PostedBody", flag(q.PostedBody() != nullptr)}, {"request session", flag(q.CurrentSession() != nullptr)},
        {"ClientAddress", q.ClientAddress()}, {"Host", q.Host()}, {"Accept", q.Accept()},
        {"AcceptCharSet", q.AcceptCharSet()}, {"AcceptEncoding", q.AcceptEncoding()},
        {"AcceptLanguage", q.AcceptLanguage()}, {"From", q.From()}, {"Referer", q.Referer()},
        {"UserAgent", q.UserAgent()}, {"Password", q.Password()}, {"Username", q.Username()},
        {"BasicAuthentication", flag(q.BasicAuthentication())}, {"request ProxyConnection", q.ProxyConnection()},
        {"request ContentType", q.ContentType()}, {"request ContentLength", number(q.ContentLength())},
        {"request ContentLengthKnown", flag(q.ContentLengthKnown())},
        {"request Expires", number(q.Expires() > 0)}, {"request Date", number(q.Date())},
        {"request LastModified", number(q.LastModified())}, {"request Pragma", q.Pragma()},
        {"request Connection", q.Connection()}, {"request CacheControl", q.CacheControl()},
        {"request ContentEncoding", q.ContentEncoding()}, {"request ContentLanguage", q.ContentLanguage()},
        {"request ContentVersion", q.ContentVersion()}, {"request CustomHeaders", q.CustomHeaders().Text()},
        {"request HeaderLines", q.HeaderLines().Text()},
        {"request HeaderLines wrap", number(q.HeaderLines().WrapWidth())},
        {"StatusCode", number(r.StatusCode())}, {"StatusText", r.StatusText()},
        {"response ContentType", r.ContentType()}, {"response ContentLength", number(r.ContentLength())},
        {"response ContentLengthKnown", flag(r.ContentLengthKnown())}, {"response Connection", r.Connection()},
        {"CloseAfterResponse", flag(r.CloseAfterResponse())}, {"Server", r.Server()},
        {"SoftwareName", r.SoftwareName()}, {"Location", r.Location()}, {"BasicRealm", r.BasicRealm()},
        {"BodyText", r.BodyText()}, {"BodyStream", flag(r.BodyStream() != nullptr)},
        {"HeaderSent", flag(r.HeaderSent())}, {"ResponseCookies", number(r.ResponseCookies().Count())},
        {"response CacheControl", r.CacheControl()}, {"response Pragma", r.Pragma()},
        {"response Date", number(r.Date())}, {"response Expires", number(r.Expires())},
        {"response LastModified", number(r.LastModified())}, {"response ContentEncoding", r.ContentEncoding()},
        {"response ContentLanguage", r.ContentLanguage()}, {"response ContentVersion", r.ContentVersion()},
        {"response ContentRange", number(r.ContentRange().first) + "-" + number(r.ContentRange().last) + "/" +
                                      number(r.ContentRange().size)},
        {"response typed lines", r.AcceptRanges() + " " + r.ETag() + " " + flag(r.LastModifiedSecond().has_value()) +
                                     flag(r.DateSecond().has_value())},
        {"WWWAuthenticate", r.WWWAuthenticate().Text()}, {"ProxyAuthenticate", r.ProxyAuthenticate().Text()},
        {"response ProxyConnection", r.ProxyConnection()}, {"response session", flag(r.CurrentSession() != nullptr)},
        {"response CustomHeaders", r.CustomHeaders().Text()}, {"response HeaderLines", r.HeaderLines().Text()},
        {"response HeaderLines wrap", flag(r.HeaderLines().WrapLongLines())},
    };
    std::vector<std::string> lines;
    for (const auto& [name, value] : fields) lines.push_back(std::string(name) + ": " + value);
    return lines;
}

// The second request on a connection finds both records as new, and its answer carries
// nothing of the first: the same fields and the same bytes as when it comes alone.
TEST(ScriptedRequestCycle, ARequestSeesNothingOfTheOneBeforeItOnItsConnection) {
    const std::string first =
        "POST /first?a=1&b=2 HTTP/1.1\r\nHost: one\r\nCookie: c=1; d=2\r\nRange: bytes=5-9\r\n"
        "Authorization: Basic dTpw\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n"
        "User-Agent: UA1\r\nAccept: x/y\r\nAccept-Charset: utf-8\r\nAccept-Encoding: gzip\r\n"
        "Accept-Language: ko\r\nFrom: me\r\nReferer: r\r\nExpires: 100\r\nPragma: no-cache\r\n"
        "Connection: keep-alive\r\nContent-Encoding: e\r\nContent-Language: l\r\nContent-Version: v\r\n"
        "Date: Thu, 01 Jan 2037 00:00:00 GMT\r\nLast-Modified: Thu, 01 Jan 2037 00:00:00 GMT\r\n\r\nk=v";
    const std::string second = "GET /second HTTP/1.1\r\n\r\n";
    TIdHTTPServer server;
    TIdPeerThread thread;
    server.SetKeepAlive(true);
    int postStreams = 0;
    server.OnCreatePostStream = [&](TIdPeerThread&, std::unique_ptr<TStream>& stream) {
        if (postStreams++ == 0) stream = std::make_unique<TStringStream>();
    };
    std::vector<std::vector<std::string>> seen;
    server.OnCommandGet = [&](TIdPeerThread&, TIdHTTPRequestInfo& q, TIdHTTPResponseInfo& r) {
        seen.push_back(recordFields(q, r));
        if (q.DocumentPath() != "/first") {
            r.SetBodyText("two");
            return;
        }
        // Everything a handler can change, on both records.
        q.SetPassword("pw");
        q.SetUsername("user");
        q.SetBasicAuthentication(true);
        q.SetProxyConnection("p");
        q.SetCacheControl("c");
        q.CustomHeaders().Add("X-Q: 1");
        q.HeaderLines().SetWrapWidth(5);
        r.SetStatusCode(201);
        r.SetContentType("text/plain");
        r.SetLocation("/elsewhere");
        r.SetBasicRealm("realm");
        r.SetCacheControl("no-store");
        r.SetPragma("no-cache");
        r.SetDate(45000);
        r.SetExpires(45000);
        r.SetLastModified(45000);
        r.SetContentEncoding("gzip");
        r.SetContentLanguage("ko");
        r.SetContentVersion("1");
        r.SetContentRange(TIdContentRange{3, 4, 10});
        r.SetAcceptRanges("bytes");
        r.SetETag("\"t\"");
        r.SetLastModifiedSecond(1);
        r.SetDateSecond(2);
        r.SetProxyConnection("p");
        r.SetServer("Other");
        r.SetSoftwareName("Other");
        r.CustomHeaders().Add("X-One: 1");
        r.WWWAuthenticate().Add("Basic");
        r.ProxyAuthenticate().Add("Basic");
        r.HeaderLines().SetWrapLongLines(true);
        TIdServerCookie& cookie = r.ResponseCookies().AddServerCookie();
        cookie.SetPairName("k");
        cookie.SetPairValue("v");
        r.SetBodyStream(std::make_unique<TStringStream>("one"));
        r.SetBodyText("first body");
    };
    // The application's body stream for the first request only.
    const auto serve = [&](const std::string& requests, int postStreamsGiven) {
        seen.clear();
        postStreams = 1 - postStreamsGiven;
        ScriptedIOHandler io;
        io.data(requests).close();
        io.remoteAddress = "192.0.2.7";
        TIdTCPConnection connection;
        connection.SetIOHandler(&io);
        try {
            server.ServeConnection(thread, connection);
        } catch (const EIdConnClosedGracefully&) {
        }
        return io.sent();
    };
    const std::string firstAlone = serve(first, 1);
    const std::string secondAlone = serve(second, 0);
    ASSERT_EQ(seen.size(), 1u);
    const std::vector<std::string> fresh = seen[0];
    const std::string both = serve(first + second, 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], fresh);
    EXPECT_EQ(both, firstAlone + secondAlone);
    // The first answer did carry what the second must not.
    EXPECT_NE(firstAlone.find("X-One: 1"), std::string::npos);
    EXPECT_NE(firstAlone.find("Set-Cookie: k=v"), std::string::npos);
}

// Each wait for input has its own time: a new connection's first request waits as long
// as a head may take, a kept connection's next one the keep-alive time; the rest of a
// head is bounded by what is left of the head's time (whatever the read's own time-out),
// and the body by the body's own time alone.
TEST(ScriptedRequestCycle, EachWaitForInputHasItsOwnTimeOut) {
    TIdHTTPServer server;
    TIdPeerThread thread;
    server.SetKeepAlive(true);
    server.SetRequestHeadTimeout(3000);
    server.SetKeepAliveTimeout(7000);
    server.SetRequestBodyTimeout(5000);
    server.OnCommandGet = [](TIdPeerThread&, TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response) {
        response.SetBodyText("ok");
    };
    ScriptedIOHandler io;
    io.data("GET / HTTP/1.1\r\n").data("Host: a\r\n\r\n");
    io.data("POST /form HTTP/1.1\r\n").data("Content-Length: 2\r\n\r\n").data("k=").close();
    TIdTCPConnection connection;
    connection.SetIOHandler(&io);
    try {
        server.ServeConnection(thread, connection);
    } catch (const EIdConnClosedGracefully&) {
        // the client's close after the second request
    }
    const std::string sent = io.sent();
    EXPECT_EQ(sent.find("HTTP/1.1 200 OK"), 0u);
    EXPECT_NE(sent.find("HTTP/1.1 200 OK", 1), std::string::npos);
    ASSERT_EQ(io.waits.size(), 6u) << "each receive waits once";
    EXPECT_EQ(io.waits[0], 3000);  // the first request: the head's time
    EXPECT_GT(io.waits[1], 0);     // the rest of its head: what is left of that time
    EXPECT_LE(io.waits[1], 3000);
    EXPECT_EQ(io.waits[2], 7000);  // the next request on the kept connection
    EXPECT_GT(io.waits[3], 0);
    EXPECT_LE(io.waits[3], 3000);
    EXPECT_EQ(io.waits[4], 5000);  // the body: its own time, no head time left over it
    EXPECT_EQ(io.waits[5], 7000);
}

}  // namespace
}  // namespace tarvex
