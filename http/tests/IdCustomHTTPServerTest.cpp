/*
 * Checks an HTTP server from the outside: a fixture runs it on a loopback port, and raw client
 * sockets send hand-written bytes and compare the answers with expected text. A test first sets
 * limits, time-outs or event handlers on the server, then calls start(), which activates it, and
 * then opens clients. The fixture copies a request into a list before it runs the test's handler,
 * and collects reported errors in a second list. Both lists are filled on server threads and read
 * by the test thread, so they share one mutex and are handed out as copies. Once an answer has
 * arrived, its request is already recorded; server-side cleanup and error reports can come later
 * and are polled for.
 */
#include "http/IdCustomHTTPServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "http/IdHTTPServer.h"
#include "errors/IdException.h"
#include "test_support/LoopbackClient.h"
#include "test_support/LoopbackServer.h"
#include "test_support/TempFolder.h"
#include "test_support/WaitUntil.h"
#include "text/Streams.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;

// What the handler saw of one request.
struct Seen {
    std::string method;
    std::string documentPath;
    std::string version;
    std::string queryText;
    // Name and value pairs after decoding, in order of arrival, whereas queryText and formText
    // keep the text as it was sent: "b=x%20y" there is "b=x y" here.
    std::vector<std::string> params;
    std::string formText;
    std::string authUser;
    std::string authPass;
    std::vector<std::string> cookies;
    std::string clientAddress;
    std::string host;
};

// A server on 127.0.0.1 at a port of the system's choosing, running a handler the
// test gives; started by start(), stopped and waited for by the destructor.
class HttpCycleTest : public ::testing::Test {
protected:
    using Handler = std::function<void(TIdHTTPRequestInfo&, TIdHTTPResponseInfo&)>;

    // The order matters: binding, settings and events are in place before SetActive, because
    // connections may be served from that moment. A test that needs other settings makes them
    // before this call. An empty handler is replaced by one that answers "hello". The closing
    // assertion leaves only this function on failure, not the calling test.
    void start(bool keepAlive, Handler handler = {}) {
        handler_ = handler ? std::move(handler) : [](TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response) {
            response.SetBodyText("hello");
        };
        TIdSocketHandle& binding = server_.Bindings().AddBinding();
        binding.SetIP("127.0.0.1");
        binding.SetPort(0);
        server_.SetKeepAlive(keepAlive);
        server_.SetTerminateWaitTime(10000);
        // Runs on the connection's thread. The request is recorded before the handler, so it
        // counts in seen() even when the handler throws, and no answer can reach the client before
        // its request is in the list.
        server_.OnCommandGet = [this](TIdPeerThread&, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
            record(request);
            handler_(request, response);
        };
        server_.OnException = [this](TIdPeerThread&, const std::exception& error) {
            const std::lock_guard<std::mutex> guard(lock_);
            errors_.push_back(error.what());
        };
        server_.SetActive(true);
        // Port 0 asked the system for a free port, so the real number can be read only after
        // activation has bound the socket.
        port_ = binding.Port();
        ASSERT_GT(port_, 0);
    }

    // Copies what the tests look at into strings of its own, so nothing in the list depends on the
    // request object after the call. The copying is done before the lock is taken; the lock covers
    // only the append.
    void record(const TIdHTTPRequestInfo& request) {
        Seen seen{request.RequestMethod(), request.DocumentPath(), request.ProtocolVersion(), request.QueryText(),
                  {request.ParamList().begin(), request.ParamList().end()}, request.FormText(), request.AuthUser(),
                  request.AuthPass(), {}, request.ClientAddress(), request.Host()};
        for (std::size_t i = 0; i < request.RequestCookies().Count(); ++i) {
            const TIdCookieRFC2109& cookie = request.RequestCookies().CookieAt(i);
            seen.cookies.push_back(cookie.PairName() + "=" + cookie.PairValue());
        }
        const std::lock_guard<std::mutex> guard(lock_);
        seen_.push_back(std::move(seen));
    }

    // Returns a copy, so a test can index the result while other connections still append to the
    // list. Calling it twice may give two different lengths.
    std::vector<Seen> seen() {
        const std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }
    std::vector<std::string> errors() {
        const std::lock_guard<std::mutex> guard(lock_);
        return errors_;
    }
    // Waits until the server reported an error containing text.
    bool reported(const std::string& text) {
        // Polls, because a client can see its connection end before the error has been put in the
        // list. Each round works on a fresh copy from errors(), so the lock is free between
        // rounds. The list is never emptied during a test, so an earlier error with the same text
        // counts too.
        return waitUntil([&] {
            for (const std::string& error : errors()) {
                if (error.find(text) != std::string::npos) {
                    return true;
                }
            }
            return false;
        }, 5s);
    }

    // Builds the whole answer byte for byte, so header order, letter case and the default server
    // name are all part of what is compared. The length comes from the body: "hello" gives
    // "Content-Length: 5", an empty body gives 0.
    static std::string ok(const std::string& connection, const std::string& body) {
        return "HTTP/1.1 200 OK\r\nConnection: " + connection + "\r\nContent-Type: text/html\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nServer: Tarvex/2.0.3\r\n\r\n" + body;
    }

    // Stays 0 until start() has run, which one test uses to tell whether the server is up.
    int port_ = 0;
    Handler handler_;
    // Guards the two lists below, but not handler_: that may change only while no request is being
    // handled.
    std::mutex lock_;
    std::vector<Seen> seen_;         // lock_
    std::vector<std::string> errors_;  // lock_
    // After what its handlers touch: stopped before that goes.
    LoopbackServer<TIdHTTPServer> loopback_;
    // Refers into loopback_, so it has to be declared after it; members are initialised in order
    // of declaration.
    TIdHTTPServer& server_ = loopback_.server;
};

// The answers are read with receiveExactly, since on a connection that stays open a read to the
// end would only finish at the client's time-out.
TEST_F(HttpCycleTest, KeepAliveCarriesRequestsUntilTheClientLeaves) {
    start(true);
    LoopbackClient client(port_);
    const std::string answer = ok("keep-alive", "hello");
    client.send("GET /a.html HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(client.receiveExactly(answer.size()), answer);
    // Two requests in one send: both answered, in order.
    client.send("GET /b.html HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\nget /c.html HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.receiveExactly(2 * answer.size()), answer + answer);
    client.close();
    // The client's close is noticed on the server's side some time later, so the count of
    // connections is waited for rather than read once.
    ASSERT_TRUE(waitUntil([&] { return server_.PeerThreads().Count() == 0; }, 5s));
    const std::vector<Seen> requests = seen();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].documentPath, "/a.html");
    EXPECT_EQ(requests[0].clientAddress, "127.0.0.1");
    EXPECT_EQ(requests[0].host, "x");
    EXPECT_EQ(requests[1].version, "HTTP/1.0");
    EXPECT_EQ(requests[2].method, "GET");
}

// Both requests leave in one send, so the second is probably already at the server when the first
// is answered. It must still not be handled: one answer, then the end of the connection, and one
// entry in seen().
TEST_F(HttpCycleTest, WithoutKeepAliveEveryConnectionCarriesOneRequest) {
    start(false);
    LoopbackClient client(port_);
    client.send("GET / HTTP/1.1\r\n\r\nGET /second HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.receiveAll(), ok("close", "hello"));
    EXPECT_EQ(seen().size(), 1u);
}

// The server is started with keep-alive, and the client does not ask to close. The status 404
// alone turns the header to "close" and leaves the second request unhandled.
TEST_F(HttpCycleTest, NotFoundClosesEvenWithKeepAlive) {
    start(true, [](TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response) {
        response.SetStatusCode(404);
        response.SetBodyText("gone");
    });
    LoopbackClient client(port_);
    client.send("GET /x HTTP/1.1\r\n\r\nGET /y HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.receiveAll(),
              "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Type: text/html\r\nContent-Length: 4\r\n"
              "Server: Tarvex/2.0.3\r\n\r\ngone");
    EXPECT_EQ(seen().size(), 1u);
}

TEST_F(HttpCycleTest, RequestLineParts) {
    start(true);
    LoopbackClient client(port_);
    const std::string answer = ok("keep-alive", "hello");
    // The checks below address these rows by index, so a new row belongs at the end, or the
    // indexes after it must be moved.
    const char* requests[] = {
        "GET /two words.html HTTP/1.1\r\n\r\n",
        "GET /doc.html?a=1&b=x%20y HTTP/1.1\r\n\r\n",
        "GET /a%20b+c.html HTTP/1.1\r\n\r\n",
        "GET \\pics\\a.jpg HTTP/1.1\r\n\r\n",
        "GET http://book.local:8093/p/q.html?z HTTP/1.1\r\n\r\n",
        "GET * HTTP/1.1\r\n\r\n",
        "GET /%C7%D1.html HTTP/1.1\r\n\r\n",
        "GET /C++.html?q=a+b%2Bc HTTP/1.1\r\n\r\n",
        "GET /x=%ED%95%9C.html HTTP/1.1\r\n\r\n",
        "GET /a=b%20c/list.php=page=1.html?n=%31 HTTP/1.1\r\n\r\n",
    };
    // One request at a time, each sent after the answer to the one before, on the same connection.
    // That keeps s[i] in step with requests[i].
    for (const char* request : requests) {
        client.send(request);
        EXPECT_EQ(client.receiveExactly(answer.size()), answer) << request;
    }
    const std::vector<Seen> s = seen();
    ASSERT_EQ(s.size(), std::size(requests));
    // The blank inside the name survives because the version is split off at the last blank of the
    // line, not the second.
    EXPECT_EQ(s[0].documentPath, "/two words.html");
    EXPECT_EQ(s[0].version, "HTTP/1.1");
    EXPECT_EQ(s[1].documentPath, "/doc.html");
    // The query text stays encoded as sent; only the parameters are decoded, after the split at
    // "&".
    EXPECT_EQ(s[1].queryText, "a=1&b=x%20y");
    EXPECT_EQ(s[1].params, (std::vector<std::string>{"a=1", "b=x y"}));
    EXPECT_EQ(s[2].documentPath, "/a b+c.html");  // "+" is a blank only in a query
    EXPECT_EQ(s[3].documentPath, "/pics/a.jpg");
    // A full URL is taken apart: the host goes to Host() without its port 8093, the path is cut
    // before "?", and no Host header is needed for it.
    EXPECT_EQ(s[4].documentPath, "/p/q.html");
    EXPECT_EQ(s[4].host, "book.local");
    EXPECT_EQ(s[5].documentPath, "*");
    // Percent escapes become plain bytes with no check of their encoding: C7 D1 is not valid UTF-8
    // and still arrives unchanged.
    EXPECT_EQ(s[6].documentPath, "/\xC7\xD1.html");
    EXPECT_EQ(s[7].documentPath, "/C++.html");
    // In a query "+" has to become a blank before the escapes are decoded. The other way round,
    // "%2B" would first become "+" and then a blank, giving "a b c" instead of "a b+c".
    EXPECT_EQ(s[7].params, (std::vector<std::string>{"q=a b+c"}));
    // Without "?" an "=" is part of the name, decoded with the rest of it.
    EXPECT_EQ(s[8].documentPath, "/x=\xED\x95\x9C.html");
    EXPECT_EQ(s[8].queryText, "");
    // Both kinds of "=" meet here: those before "?" stay in the path, and the one after it
    // separates a name from its value, where %31 is the character 1.
    EXPECT_EQ(s[9].documentPath, "/a=b c/list.php=page=1.html");
    EXPECT_EQ(s[9].params, (std::vector<std::string>{"n=1"}));
}

// A request that cannot be parsed gets no error page: the server closes the connection and reports
// the reason through OnException. That differs from requests over a limit, which are answered
// first.
TEST_F(HttpCycleTest, MalformedRequestsEndTheConnectionWithoutAnswer) {
    start(true);
    struct Row {
        const char* bytes;
        const char* error;
    };
    // The first two rows fail in the request line, the other two in the Authorization header.
    // Base64 comes in groups of four characters, so the three of "abc" cannot be decoded.
    const Row rows[] = {
        {"GET\r\n", "Error in parsing command."},
        {"\r\n", "Error in parsing command."},
        {"GET / HTTP/1.1\r\nAuthorization: Digest abc\r\n\r\n", "Unsupported authorization scheme."},
        {"GET / HTTP/1.1\r\nAuthorization: Basic abc\r\n\r\n", "Uneven size in DecodeToStream."},
    };
    for (const Row& row : rows) {
        // Each row needs a connection of its own, because the server ends it.
        LoopbackClient client(port_);
        client.send(row.bytes);
        EXPECT_EQ(client.receiveAll(), "") << row.bytes;
        // An empty result alone could also mean that the client gave up waiting; this tells that
        // the server closed the connection.
        EXPECT_FALSE(client.timedOut()) << row.bytes;
        EXPECT_TRUE(reported(row.error)) << row.bytes;
    }
    // OnCommandGet records before anything else, so an empty list shows that it was never called
    // for these requests.
    EXPECT_TRUE(seen().empty());
}

TEST_F(HttpCycleTest, OtherMethodsGoToOnCommandOther) {
    // Kept by the loopback server object instead of as locals, because the event below refers to
    // them and the server is stopped only by the fixture's destructor, after the test body has
    // ended.
    auto& lock = loopback_.keep<std::mutex>();
    auto& other = loopback_.keep<std::vector<std::string>>();
    server_.OnCommandOther = [&](TIdPeerThread& thread, const std::string& command, const std::string& data,
                                 const std::string& version) {
        {
            // The lock is given up before the answer is written. The entry is therefore complete
            // by the time the client has the answer and the test reads the list.
            const std::lock_guard<std::mutex> guard(lock);
            other.push_back(command + "|" + data + "|" + version);
        }
        // For these methods the handler writes the complete answer to the connection itself,
        // status line included; no response record is passed to it.
        thread.PeerConnection()->WriteText("HTTP/1.1 204 No Content\r\n\r\n");
    };
    start(true);
    LoopbackClient client(port_);
    // Only the request line is sent, with no blank line to end a header block, and the answer
    // comes nevertheless: the event does not wait for headers. The method arrives in upper case,
    // and "/a b" keeps its blank.
    client.send("delete /a b HTTP/1.1\r\n");
    EXPECT_EQ(client.receiveUntil("\r\n\r\n"), "HTTP/1.1 204 No Content\r\n\r\n");
    const std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(other, (std::vector<std::string>{"DELETE|/a b|HTTP/1.1"}));
}

TEST_F(HttpCycleTest, BodiesFormsCredentialsAndCookies) {
    // Three requests share one connection, so a body read one byte too long or too short would
    // spoil the request after it.
    start(true);
    LoopbackClient client(port_);
    const std::string answer = ok("keep-alive", "hello");
    // Exactly five body bytes; what follows is the next request.
    client.send("POST /form HTTP/1.1\r\nContent-Length: 5\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Cookie: a=1; b=two\r\nCookie: c=3\r\n\r\nk=v+wGET /next?q=1 HTTP/1.1\r\n"
                "Authorization: basic dXNlcjpwYTpzcw==\r\n\r\n");
    EXPECT_EQ(client.receiveExactly(2 * answer.size()), answer + answer);
    // A body that is not form data leaves the parameters to the query.
    client.send("POST /upload?x=1 HTTP/1.1\r\nContent-Length: 23\r\n\r\nfirst part, second part");
    EXPECT_EQ(client.receiveExactly(answer.size()), answer);
    ASSERT_TRUE(waitUntil([&] { return seen().size() == 3; }, 5s));

    const std::vector<Seen> s = seen();
    ASSERT_EQ(s.size(), 3u);
    // The form text keeps its "+", while the parameter made from it has a blank.
    EXPECT_EQ(s[0].formText, "k=v+w");
    EXPECT_EQ(s[0].params, (std::vector<std::string>{"k=v w"}));
    EXPECT_EQ(s[0].cookies, (std::vector<std::string>{"a=1", "b=two", "c=3"}));
    EXPECT_EQ(s[1].documentPath, "/next");
    EXPECT_EQ(s[1].params, (std::vector<std::string>{"q=1"}));
    EXPECT_EQ(s[1].authUser, "user");
    // The decoded credentials are "user:pa:ss" and are split at the first colon, so a password may
    // contain colons but a user name may not.
    EXPECT_EQ(s[1].authPass, "pa:ss");
    // The 23 bytes have no form content type: they are kept as text, but not split into
    // parameters.
    EXPECT_EQ(s[2].formText, "first part, second part");
    EXPECT_EQ(s[2].params, (std::vector<std::string>{"x=1"}));
}

TEST_F(HttpCycleTest, HeadAnnouncesTheBodyWithoutSendingIt) {
    start(true);
    LoopbackClient client(port_);
    // The GET behind the HEAD makes the check strict: if the five body bytes were sent for the
    // HEAD too, they would stand where the second answer must begin.
    client.send("HEAD /a.html HTTP/1.1\r\n\r\nGET /a.html HTTP/1.1\r\n\r\n");
    const std::string head = ok("keep-alive", "");
    // The length is that of the body a GET would bring, 5 for "hello", although no byte of it
    // follows.
    const std::string headWithLength = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Type: text/html\r\n"
                                       "Content-Length: 5\r\nServer: Tarvex/2.0.3\r\n\r\n";
    const std::string both = headWithLength + ok("keep-alive", "hello");
    EXPECT_EQ(client.receiveExactly(both.size()), both);
}

// A 304 answer is its header block alone, also when the handler left a body in the
// record, and the connection goes on with the next answer.
TEST_F(HttpCycleTest, NotModifiedHasNoBodyAndKeepsTheConnection) {
    start(true, [](TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
        if (request.DocumentPath() == "/kept.css") {
            // GET and HEAD leave only a stream in the record, POST leaves a stream and a text, so
            // both ways of giving a body are covered. Note that the expected answer has no
            // Content-Length line at all.
            response.SetStatusCode(304);
            response.SetBodyStream(std::make_unique<TStringStream>(std::string("stream")));
            response.SetBodyText(request.RequestMethod() == "POST" ? "text" : "");
            return;
        }
        response.SetBodyText("hello");
    });
    LoopbackClient client(port_);
    const std::string notModified = "HTTP/1.1 304 Not Modified\r\nConnection: keep-alive\r\nContent-Type: text/html\r\n"
                                    "Server: Tarvex/2.0.3\r\n\r\n";
    // The POST has to state a length of 0, as a POST without a length is refused with 411 before
    // any handler runs.
    client.send("GET /kept.css HTTP/1.1\r\n\r\nHEAD /kept.css HTTP/1.1\r\n\r\n"
                "POST /kept.css HTTP/1.1\r\nContent-Length: 0\r\n\r\n"
                "GET /next HTTP/1.1\r\n\r\n");
    const std::string all = notModified + notModified + notModified + ok("keep-alive", "hello");
    EXPECT_EQ(client.receiveExactly(all.size()), all);
    // No waiting is needed: the last answer has arrived, and each request is recorded before it is
    // answered.
    EXPECT_EQ(seen().size(), 4u);
}

// The length in the header comes from the body that is really sent, whatever the handler set
// before. A wrong one would break a kept-alive connection, because the client would look for the
// next answer at the wrong byte.
TEST_F(HttpCycleTest, EveryContentLengthMatchesTheBodyThatFollows) {
    struct Row {
        const char* name;
        Handler handler;
        std::string expected;
    };
    const std::string head = "HTTP/1.1 500 Internal Server Error\r\nConnection: keep-alive\r\nContent-Type: ";
    const std::vector<Row> rows = {
        {"error after setting a length",
         [](TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response) {
             response.SetContentType("audio/mpeg");
             response.SetContentLength(1000000);
             // The message becomes the body of the 500 answer. Its 52 bytes replace the 1000000
             // set above, while the content type set before the throw stays.
             throw EFOpenError("Cannot open file \"/book/song.mp3\". Permission denied");
         },
         head + "audio/mpeg\r\nContent-Length: 52\r\nServer: Tarvex/2.0.3\r\n\r\n"
                "Cannot open file \"/book/song.mp3\". Permission denied"},
        {"length larger than the body",
         [](TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response) {
             // Set before the body on purpose: the 10 must give way to the 3 bytes of "abc".
             response.SetContentLength(10);
             response.SetBodyText("abc");
         },
         ok("keep-alive", "abc")},
        {"no body at all",
         [](TIdHTTPRequestInfo&, TIdHTTPResponseInfo&) {}, ok("keep-alive", "")},
        {"a stream of 70000 bytes",
         [](TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response) {
             // Here the announced length is too small: with 5, the other 69995 bytes would be
             // taken for the start of the next answer.
             response.SetContentLength(5);
             response.SetBodyStream(std::make_unique<TStringStream>(std::string(70000, 's')));
         },
         ok("keep-alive", std::string(70000, 's'))},
        // The challenge page is filled in with the header lines: it is still sent.
        {"a realm and nothing else",
         [](TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response) { response.SetBasicRealm("book"); },
         "HTTP/1.1 401 Unauthorized\r\nConnection: keep-alive\r\nContent-Type: text/html\r\n"
         "Content-Length: 49\r\nServer: Tarvex/2.0.3\r\nWWW-Authenticate: Basic realm=\"book\"\r\n\r\n"
         "<HTML><BODY><B>401 Unauthorized</B></BODY></HTML>"},
    };
    for (const Row& row : rows) {
        // Replaced only after both answers of the row before have been waited for, so no call to
        // the old handler should be running. No lock covers this assignment.
        handler_ = row.handler;
        // Only the first row starts the server; later rows just exchange the handler and open a
        // new client.
        if (port_ == 0) {
            start(true, row.handler);
        }
        LoopbackClient client(port_);
        client.send("GET /x HTTP/1.1\r\n\r\n");
        EXPECT_EQ(client.receiveExactly(row.expected.size()), row.expected) << row.name;
        // Nothing more follows: the next request's answer comes next.
        client.send("GET /x HTTP/1.1\r\n\r\n");
        EXPECT_EQ(client.receiveExactly(row.expected.size()), row.expected) << row.name;
    }
}

// An ordinary standard exception is treated like the library's own: its what() text is the body,
// here 6 bytes for "broken", and the connection stays open.
TEST_F(HttpCycleTest, HandlerErrorsOfOtherKindsAreAnswered500) {
    start(true, [](TIdHTTPRequestInfo&, TIdHTTPResponseInfo&) { throw std::runtime_error("broken"); });
    LoopbackClient client(port_);
    client.send("GET /x HTTP/1.1\r\n\r\n");
    const std::string expected = "HTTP/1.1 500 Internal Server Error\r\nConnection: keep-alive\r\n"
                                 "Content-Type: text/html\r\nContent-Length: 6\r\nServer: Tarvex/2.0.3\r\n\r\nbroken";
    EXPECT_EQ(client.receiveExactly(expected.size()), expected);
}

TEST_F(HttpCycleTest, AClientThatResetsEndsItsConnectionSilently) {
#ifdef _WIN32
    GTEST_SKIP() << "under Wine a close with a zero linger reaches the server as an orderly close, not a reset";
#endif
    start(true);
    // Reset before a request, inside the header block, and after an answer.
    const std::string rows[] = {"", "GET /a.html HTTP/1.1\r\nHost: x\r\n", "GET /a.html HTTP/1.1\r\n\r\n"};
    ServerEvents& events = loopback_.events;
    // The event counters run on over the whole test, so they are compared with the number of
    // clients opened so far rather than with 1.
    int round = 0;
    for (const std::string& bytes : rows) {
        ++round;
        LoopbackClient client(port_);
        // The reset must meet a connection the server has already taken. Sent earlier, it could
        // end the connection before the server counts it, and the round number would no longer
        // match.
        ASSERT_TRUE(waitUntil([&] { return events.connects.load() == round; }, 5s)) << bytes;
        client.send(bytes);
        // Only the third row has the blank line that completes a request. Its answer is read
        // first, so the reset comes while the server waits for the next request.
        if (bytes.find("\r\n\r\n") != std::string::npos) {
            EXPECT_EQ(client.receiveExactly(ok("keep-alive", "hello").size()), ok("keep-alive", "hello"));
        }
        client.abort();
        EXPECT_TRUE(waitUntil([&] { return events.disconnects.load() == round; }, 5s)) << bytes;
    }
    EXPECT_TRUE(waitUntil([&] { return server_.PeerThreads().Count() == 0; }, 5s));
    // Checked after the last connection is gone, when no connection thread remains that could
    // still report something.
    EXPECT_EQ(errors(), std::vector<std::string>{}) << "a reset by the peer is no error to report";
}

// The name is set before start() and replaces the default one. The expected text is written out
// because ok() has the default name built in.
TEST_F(HttpCycleTest, ServerSoftwareNamesTheServer) {
    server_.SetServerSoftware("Book/1");
    start(false);
    LoopbackClient client(port_);
    client.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.receiveAll(), "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html\r\n"
                                   "Content-Length: 5\r\nServer: Book/1\r\n\r\nhello");
}

// A client that asks to close, or speaks HTTP/1.0 without asking to keep the
// connection, gets "Connection: close" and the end of the connection after the answer,
// so a client that reads to the end does not wait forever.
TEST_F(HttpCycleTest, TheClientsWishToCloseEndsTheConnectionAfterTheAnswer) {
    start(true);
    // Rows one and two ask to close, in the second as one item of a list and in capitals. The last
    // two speak HTTP/1.0 without asking for keep-alive; "TE" is a Connection value, but not that
    // one.
    const char* requests[] = {
        "GET /a HTTP/1.1\r\nConnection: close\r\n\r\n",
        "GET /a HTTP/1.1\r\nConnection: Upgrade, CLOSE\r\n\r\n",
        "GET /a HTTP/1.0\r\n\r\n",
        "GET /a HTTP/1.0\r\nConnection: TE\r\n\r\n",
    };
    for (const char* request : requests) {
        LoopbackClient client(port_);
        // The server itself allows keep-alive here, so an answer to the appended request would
        // show that the client's wish was ignored. The count after the loop confirms that none was
        // handled.
        client.send(std::string(request) + "GET /never HTTP/1.1\r\n\r\n");
        EXPECT_EQ(client.receiveAll(), ok("close", "hello")) << request;
        EXPECT_FALSE(client.timedOut()) << request;
    }
    EXPECT_EQ(seen().size(), std::size(requests));
    // Called directly for cases that need no socket. "close" wins over "keep-alive" in the same
    // list, and items are compared whole, so "closed" does not count.
    EXPECT_TRUE(detail::ClientAsksToClose("keep-alive, close", "HTTP/1.1"));
    EXPECT_FALSE(detail::ClientAsksToClose("keep-alive", "HTTP/1.0"));
    EXPECT_FALSE(detail::ClientAsksToClose("", "HTTP/1.1"));
    EXPECT_FALSE(detail::ClientAsksToClose("closed", "HTTP/1.1"));
}

// A date with a zone too short to read is an unreadable date, not the end of the connection.
TEST_F(HttpCycleTest, UnreadableDatesAreAnswered) {
    start(true);
    LoopbackClient client(port_);
    const std::string answer = ok("keep-alive", "hello");
    // In each text the zone is a sign with too few digits or none. All three go over one
    // connection, so each later answer also shows that the date before it did no lasting harm.
    for (const char* date : {"Nov 6 +1\t\t\t 1994", "Sun, 06 Nov 1994 08:49:37 -", "6 Nov 1994 +"}) {
        client.send(std::string("GET / HTTP/1.1\r\nDate: ") + date + "\r\nLast-Modified: " + date + "\r\n\r\n");
        EXPECT_EQ(client.receiveExactly(answer.size()), answer) << date;
    }
}

// Fixes the values a server has when nothing is set; it is never started here. Other tests build
// on them, for instance with a body of 1048577 bytes, one more than the default limit of 1048576.
// The times are in milliseconds.
TEST_F(HttpCycleTest, LimitsAreNamedSettingsWithTheirDefaults) {
    EXPECT_EQ(server_.MaxHeaderBlockSize(), 1024 * 1024);
    EXPECT_EQ(server_.MaxRequestBodySize(), 1024 * 1024);
    EXPECT_EQ(server_.MaxParamCount(), 1000u);
    EXPECT_EQ(server_.MaxCookieCount(), 1000u);
    EXPECT_EQ(server_.RequestHeadTimeout(), 60000);
    EXPECT_EQ(server_.KeepAliveTimeout(), 75000);
    EXPECT_EQ(server_.SendTimeout(), 60000);
    EXPECT_EQ(server_.RequestBodyTimeout(), 60000);
    EXPECT_EQ(server_.DefaultPort(), 80);
    EXPECT_FALSE(server_.KeepAlive());
    EXPECT_TRUE(server_.ParseParams());
}

// The answer to a request over a limit says so, and the connection ends after it.
TEST_F(HttpCycleTest, RequestsPastTheLimitsAreAnsweredAndClosed) {
    start(true);
    // One filler line has 16012 bytes, below the limit of 16384 for a single line, so only the
    // total size of the header block can cause a refusal.
    const std::string line = "X-Filler: " + std::string(16000, 'f') + "\r\n";
    std::string underLimit;
    // Stops at 62 lines, 992744 bytes. That leaves room below 1 MiB for the rest of the head.
    while (underLimit.size() + line.size() < 1000 * 1000) {
        underLimit += line;
    }
    std::string overLimit = underLimit;
    // Goes on to 66 lines, 1056792 bytes, the first total above 1048576.
    while (overLimit.size() <= 1024 * 1024) {
        overLimit += line;
    }
    {
        LoopbackClient client(port_, 10s);
        client.send("GET /under HTTP/1.1\r\n" + underLimit + "\r\n");
        const std::string answer = ok("keep-alive", "hello");
        EXPECT_EQ(client.receiveExactly(answer.size()), answer);
    }
    // The counterpart of ok() for refusals: any status, a body that is the plain reason, and
    // "Connection: close" even though keep-alive is on, since the rest of a refused request is not
    // read as a new one.
    const auto refusal = [](int code, const std::string& reason, const std::string& text) {
        return "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nConnection: close\r\nContent-Type: text/html\r\n" +
               "Content-Length: " + std::to_string(text.size()) + "\r\nServer: Tarvex/2.0.3\r\n\r\n" + text;
    };
    const std::string lineRefusal = refusal(414, "Request-URI Too Long", "Request line too long (16384 bytes at most).");
    const std::string headerRefusal = refusal(431, "Request Header Fields Too Large", "Header block too large.");
    const std::string bodyRefusal = refusal(413, "Request Entity To Long", "Request body too large.");
    const std::string methodRefusal = refusal(501, "Not Implemented", "Method not served.");
    const std::string lengthRefusal = refusal(411, "Length Required", "Length required.");
    const std::string codingRefusal = refusal(501, "Not Implemented", "Transfer coding not served.");
    const std::string hostRefusal = refusal(400, "Bad Request", "More than one Host header.");
    const std::string badLength = refusal(400, "Bad Request", "Content-Length not valid.");
    const std::string framingRefusal = refusal(400, "Bad Request", "Content-Length and Transfer-Encoding together.");
    // A HEAD request gets the same header block and no body.
    const auto headOnly = [](const std::string& answer) { return answer.substr(0, answer.find("\r\n\r\n") + 4); };
    struct Row {
        const char* name;
        std::string bytes;
        std::string answer;
    };
    // The rows also fix which check comes first. PUT has a valid length and is refused for its
    // method. A chunked POST gets 501 for the coding, not 411 for the lack of a length, and with a
    // length as well it gets 400. The length 5000000000 does not fit in 32 bits and must still be
    // seen as too large.
    const Row rows[] = {
        {"request line over the line limit", "GET /" + std::string(20000, 'u') + " HTTP/1.1\r\n\r\n", lineRefusal},
        {"header block over 1 MiB", "GET /over HTTP/1.1\r\n" + overLimit + "\r\n", headerRefusal},
        {"header line over the line limit", "GET /over HTTP/1.1\r\nX-Long: " + std::string(20000, 'l') + "\r\n\r\n",
         headerRefusal},
        // A huge declared length allocates nothing up front and is refused at once.
        {"body declared over 1 MiB", "POST /big HTTP/1.1\r\nContent-Length: 1048577\r\n\r\nabc", bodyRefusal},
        {"body declared over 4 GiB", "POST /big HTTP/1.1\r\nContent-Length: 5000000000\r\n\r\nabc", bodyRefusal},
        {"HEAD with a header line over the limit",
         "HEAD /over HTTP/1.1\r\nX-Long: " + std::string(20000, 'l') + "\r\n\r\n", headOnly(headerRefusal)},
        {"HEAD with a body declared over 1 MiB", "HEAD /big HTTP/1.1\r\nContent-Length: 1048577\r\n\r\nabc",
         headOnly(bodyRefusal)},
        // Methods nobody serves are told so, whatever follows them.
        {"OPTIONS", "OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", methodRefusal},
        {"PUT", "PUT /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", methodRefusal},
        {"DELETE", "DELETE /a HTTP/1.1\r\n\r\n", methodRefusal},
        {"PATCH", "PATCH /a HTTP/1.1\r\n\r\n", methodRefusal},
        {"a made-up method", "BREW /pot HTTP/1.1\r\n\r\n", methodRefusal},
        // A POST body of unknown length would be waited for until the client gives up.
        {"POST without a length", "POST /upload HTTP/1.1\r\nHost: x\r\n\r\nfirst part", lengthRefusal},
        {"POST with a chunked body", "POST /upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         codingRefusal},
        // A head that could be read two ways, by this server and by one in front of it.
        {"two Host lines", "GET / HTTP/1.1\r\nHost: localhost\r\nHost: evil.example\r\n\r\n", hostRefusal},
        {"length with a sign", "POST /a HTTP/1.1\r\nContent-Length: +3\r\n\r\nabc", badLength},
        {"length in hexadecimal", "POST /a HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n0123456789abcdef", badLength},
        {"length with a blank inside", "POST /a HTTP/1.1\r\nContent-Length: 1 0\r\n\r\n0123456789", badLength},
        {"empty length", "POST /a HTTP/1.1\r\nContent-Length: \r\n\r\n", badLength},
        {"two different lengths", "POST /a HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", badLength},
        {"length and chunked", "POST /a HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         framingRefusal},
        {"GET with length and chunked", "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 0\r\n\r\n",
         framingRefusal},
    };
    // A new connection for each row, because a refusal ends it; receiveAll then also proves that
    // nothing follows the refusal.
    for (const Row& row : rows) {
        LoopbackClient client(port_, 10s);
        client.send(row.bytes);
        EXPECT_EQ(client.receiveAll(), row.answer) << row.name;
        EXPECT_FALSE(client.timedOut()) << row.name;
    }
    // The one entry is the request just under the limit; none of the refused ones reached the
    // handler.
    EXPECT_EQ(seen().size(), 1u);
}

// Two equal lengths say one thing and are read as one; so is a length with blanks around it.
TEST_F(HttpCycleTest, EqualLengthsAreOneLength) {
    start(true);
    LoopbackClient client(port_, 10s);
    // The second header line differs in letter case and in blanks, so names are compared without
    // case and values are trimmed before the two lengths are compared.
    client.send("POST /a HTTP/1.1\r\nContent-Length: 3\r\ncontent-length:  3 \r\n\r\nabc");
    const std::string answer = ok("keep-alive", "hello");
    EXPECT_EQ(client.receiveExactly(answer.size()), answer);
    ASSERT_EQ(seen().size(), 1u);
    // Three bytes were read: the repeated length was neither added up nor joined to 33.
    EXPECT_EQ(seen()[0].formText, "abc");
}

// The limit itself is still allowed: 1000 bytes are served, 1001 are refused.
TEST_F(HttpCycleTest, BodyLimitIsASetting) {
    server_.SetMaxRequestBodySize(1000);
    start(true);
    {
        LoopbackClient client(port_);
        client.send("POST /small HTTP/1.1\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'b'));
        const std::string answer = ok("keep-alive", "hello");
        EXPECT_EQ(client.receiveExactly(answer.size()), answer);
    }
    LoopbackClient client(port_);
    client.send("POST /over HTTP/1.1\r\nContent-Length: 1001\r\n\r\n" + std::string(1001, 'a'));
    EXPECT_TRUE(client.waitForClose());
    // A request over a limit is not only answered but also reported through OnException, unlike a
    // reset by the client.
    EXPECT_TRUE(reported("Request body too large."));
    EXPECT_EQ(seen().size(), 1u);
}

// Over real sockets: two requests cut in two at every position come out as the same
// two answers, and a client that resets after any part of them leaves no connection behind.
TEST_F(HttpCycleTest, RequestsCutAtEveryPositionOverSockets) {
    start(true);
    const std::string requests = "GET /a.html HTTP/1.1\r\nHost: x\r\n\r\nPOST /f HTTP/1.1\r\nContent-Length: 3\r\n\r\nk=v";
    const std::string answers = ok("keep-alive", "hello") + ok("keep-alive", "hello");
    // Runs from 1 to 74 for the 75 bytes, so neither half is empty. The cuts fall inside names,
    // between CR and LF, at the border of the two requests and inside the body.
    for (std::size_t cut = 1; cut < requests.size(); ++cut) {
        {
            LoopbackClient client(port_);
            client.send(requests.substr(0, cut));
            // Lets the server most likely take the first part in a receive of its own;
            // the answers must be the same either way.
            std::this_thread::sleep_for(1ms);
            client.send(requests.substr(cut));
            EXPECT_EQ(client.receiveExactly(answers.size()), answers) << "cut at " << cut;
        }
        // A second client for the same cut sends only the first half and resets, so the server may
        // be at any stage of reading or answering.
        LoopbackClient client(port_);
        client.send(requests.substr(0, cut));
        client.abort();
    }
    EXPECT_TRUE(waitUntil([&] { return server_.PeerThreads().Count() == 0; }, 10s));
    // At least, not exactly: the 74 whole rounds bring 148 requests, and a client that resets
    // after byte 33 or later has already sent a complete GET, which may have been handled as well.
    EXPECT_GE(seen().size(), 2 * (requests.size() - 1));
}

TEST_F(HttpCycleTest, SessionsNeedATimeoutAndCannotBeSwitchedWhileActive) {
    // Accepted while the server is inactive, but without a time-out the setting does not survive
    // activation.
    server_.SetSessionState(true);
    start(true);
    EXPECT_FALSE(server_.SessionState());  // SessionTimeOut 0 switches them off
    EXPECT_THROW(server_.SetSessionState(true), EIdHTTPCannotSwitchSessionStateWhenActive);
}

TEST_F(HttpCycleTest, SessionsStartFromTheCookieAndEndWhenIdle) {
    auto& lock = loopback_.keep<std::mutex>();
    auto& events = loopback_.keep<std::vector<std::string>>();
    // These two helpers are locals which the server's events use by reference, so the server has
    // to be inactive before the test body ends. They lock because events come from connection
    // threads and from the cleaner.
    auto note = [&](const std::string& event) {
        const std::lock_guard<std::mutex> guard(lock);
        events.push_back(event);
    };
    auto noted = [&] {
        const std::lock_guard<std::mutex> guard(lock);
        return events;
    };
    server_.SetSessionState(true);
    // In milliseconds: long enough for the three quick requests below, short enough that the idle
    // session ends within the test.
    server_.SetSessionTimeOut(300);
    server_.SetAutoStartSession(true);
    server_.OnSessionStart = [&](TIdHTTPSession& session) { note("start " + session.SessionID()); };
    server_.OnSessionEnd = [&](TIdHTTPSession& session) { note("end " + session.SessionID()); };
    server_.OnInvalidSession = [&](TIdPeerThread&, TIdHTTPRequestInfo&, TIdHTTPResponseInfo&, bool& continueProcessing,
                                   const std::string& id) {
        note("invalid " + id);
        // Setting this to false ends the processing of the request: the handler is not run and the
        // answer is sent as it stands.
        continueProcessing = id != "stop";
    };
    // The body repeats the session's identifier, so a client can compare it with the cookie it was
    // given.
    start(true, [](TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
        response.SetBodyText(request.CurrentSession() != nullptr ? request.CurrentSession()->SessionID() : "none");
    });
    LoopbackClient client(port_);
    client.send("GET / HTTP/1.1\r\n\r\n");
    const std::string first = client.receiveUntil("\r\n\r\n");
    const std::size_t at = first.find("Set-Cookie: IDHTTPSESSIONID=");
    ASSERT_NE(at, std::string::npos) << first;
    // 28 is the length of the text searched for, header name and cookie name with "=", and the
    // identifier after it has 15 characters. The 10 below covers "; path=/" with its line end.
    const std::string id = first.substr(at + 28, 15);
    EXPECT_EQ(first.substr(at + 28 + 15, 10), "; path=/\r\n") << first;
    EXPECT_EQ(client.receiveExactly(15), id);
    EXPECT_EQ(noted(), (std::vector<std::string>{"start " + id}));

    // The cookie finds the session again (its name in any case).
    client.send("GET / HTTP/1.1\r\nCookie: other=1; idhttpsessionid=" + id + "\r\n\r\n");
    // ok() has no Set-Cookie line, so this also shows that a session found again is not announced
    // a second time.
    const std::string again = ok("keep-alive", id);
    EXPECT_EQ(client.receiveExactly(again.size()), again);
    // An unknown identifier is reported; a handler may stop the request there.
    client.send("GET / HTTP/1.1\r\nCookie: IDHTTPSESSIONID=stop\r\n\r\n");
    const std::string stopped = ok("keep-alive", "");
    EXPECT_EQ(client.receiveExactly(stopped.size()), stopped);
    // The unknown identifier led to no new session, although sessions start automatically: there
    // is no second "start", and the count stays at 1.
    EXPECT_EQ(noted(), (std::vector<std::string>{"start " + id, "invalid stop"}));
    EXPECT_EQ(server_.LiveSessions().Count(), 1u);

    // Idle past the timeout, the cleaner ends it: out of the list first, then reported.
    EXPECT_TRUE(waitUntil([&] { return noted().back() == "end " + id; }, 5s)) << noted().back();
    // Can be read without waiting, since the session has left the list before its end is reported.
    EXPECT_EQ(server_.LiveSessions().Count(), 0u);
    // The cleaner stops before the events it reports to leave scope.
    server_.SetActive(false);
}

TEST_F(HttpCycleTest, DeactivationEndsEverySession) {
    auto& ended = loopback_.keep<std::atomic<int>>(0);
    server_.SetSessionState(true);
    // A minute, far longer than the test runs, so the cleaner cannot be what ends these sessions.
    server_.SetSessionTimeOut(60000);
    server_.SetAutoStartSession(true);
    server_.OnSessionEnd = [&](TIdHTTPSession&) { ++ended; };
    start(false);
    // No client sends a cookie, so each request starts a session of its own, and the session
    // outlives the connection that started it.
    for (int i = 0; i < 3; ++i) {
        LoopbackClient client(port_);
        client.send("GET / HTTP/1.1\r\n\r\n");
        EXPECT_NE(client.receiveAll().find("Set-Cookie: IDHTTPSESSIONID="), std::string::npos);
    }
    EXPECT_EQ(server_.LiveSessions().Count(), 3u);
    server_.SetActive(false);
    // Read directly after SetActive(false), without polling: the call returns only when the
    // sessions have ended and been reported.
    EXPECT_EQ(ended.load(), 3);
    EXPECT_EQ(server_.LiveSessions().Count(), 0u);
}


// The time-outs, lowered: a head that does not arrive in time is answered 408, an idle
// or silent connection is closed without a word, and an answer nobody takes is dropped.
TEST_F(HttpCycleTest, TimeOutsFreeTheConnection) {
    // All four are lowered to 400 ms, so which one applied is told by the answer, not by the time
    // it took.
    server_.SetRequestHeadTimeout(400);
    server_.SetKeepAliveTimeout(400);
    server_.SetSendTimeout(400);
    server_.SetRequestBodyTimeout(400);
    start(true);
    const std::string timedOut =
        "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Type: text/html\r\nContent-Length: 34\r\n"
        "Server: Tarvex/2.0.3\r\n\r\nRequest head not complete in time.";
    struct Row {
        const char* name;
        const char* bytes;   // sent one every 50 ms, for at most 3 s
        std::string answer;
    };
    // At 50 ms a byte the 400 ms are over after about eight bytes, while more keep coming. The
    // limit for a head therefore covers the whole head and does not start again with each byte.
    // The silent connection has sent no byte of a head and falls under the idle time-out instead.
    const Row rows[] = {
        {"request line sent a byte at a time", "GET /a-very-long-name-that-takes-its-time.html HTTP/1.1\r\n", timedOut},
        {"header block left unfinished", "GET / HTTP/1.1\r\nHost: x\r\n", timedOut},
        {"silent connection", "", ""},
    };
    for (const Row& row : rows) {
        LoopbackClient client(port_, 5s);
        const auto until = std::chrono::steady_clock::now() + 3s;
        // Both ends of the loop are needed: the text may run out first, or the server may have
        // closed the connection and a send fails.
        for (const char* byte = row.bytes; *byte != '\0' && std::chrono::steady_clock::now() < until; ++byte) {
            try {
                client.send(std::string_view(byte, 1));
            } catch (const std::runtime_error&) {
                break;  // closed by the server meanwhile
            }
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(client.receiveAll(), row.answer) << row.name;
        EXPECT_FALSE(client.timedOut()) << row.name;
    }
    {
        // A body that stops arriving: 408 once no byte has come for the body time-out.
        LoopbackClient client(port_, 5s);
        const auto sent = std::chrono::steady_clock::now();
        // Half of the announced 1000 bytes arrive at once and then nothing more.
        client.send("POST /upload HTTP/1.1\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'b'));
        const std::string body = "Request body not complete in time.";
        EXPECT_EQ(client.receiveAll(), "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Type: text/html\r\n"
                                       "Content-Length: 34\r\nServer: Tarvex/2.0.3\r\n\r\n" + body);
        // Far below the client's own 5 s, so it was the server that gave up.
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 3s);
        EXPECT_FALSE(client.timedOut());
    }
    {
        // A body that keeps coming, a byte every 100 ms for 2 s in all, is read to its end.
        LoopbackClient client(port_, 10s);
        client.send("POST /upload HTTP/1.1\r\nContent-Length: 20\r\n\r\n");
        // 20 pauses of 100 ms make 2 s, five times the time-out, yet no single pause reaches 400
        // ms. For a body the clock starts again with each byte, unlike for a head.
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(100ms);
            client.send("t");
        }
        const std::string answer = ok("keep-alive", "hello");
        EXPECT_EQ(client.receiveExactly(answer.size()), answer);
        EXPECT_FALSE(client.timedOut());
    }
    {
        // Kept alive after an answer, then idle: closed without a word.
        LoopbackClient client(port_, 5s);
        client.send("GET / HTTP/1.1\r\n\r\n");
        const std::string answer = ok("keep-alive", "hello");
        EXPECT_EQ(client.receiveExactly(answer.size()), answer);
        // Nothing but the end of the connection: a 408 here could be mistaken for the answer to a
        // request the client is just sending.
        EXPECT_EQ(client.receiveAll(), "");
        EXPECT_FALSE(client.timedOut());
    }
}

// A send is bounded by its progress: an answer of which no byte leaves for the send
// time-out ends its connection soon after it, whether it leaves from memory or straight
// from a file; a slow client that keeps taking bytes gets them all.
TEST_F(HttpCycleTest, SendsAreBoundedByProgress) {
    server_.SetSendTimeout(1000);
    // 32 MiB, 33554432 bytes, meant to be much more than the socket buffers take in, so that the
    // server's send has to stall when the client does not read.
    const std::string big(32 << 20, 'x');
    const TempFolder folder;
    const std::string bigFile = folder.writeFile("big.bin", big).string();
    start(true, [&big, &bigFile](TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
        if (request.DocumentPath() == "/file") {
            // The file is opened anew for each request, and the response takes over the stream.
            response.SetBodyStream(std::make_unique<TFileStream>(bigFile));
        } else {
            response.SetBodyText(big);
        }
    });
    for (const char* path : {"/big", "/file"}) {
        // A client that takes none of a large answer, from memory or from a file: dropped
        // soon after the send time-out, not waited for.
        const std::size_t before = errors().size();
        LoopbackClient client(port_, 10s);
        const auto sent = std::chrono::steady_clock::now();
        client.send(std::string("GET ") + path + " HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(waitUntil([&] { return errors().size() > before; }, 10s)) << path;
        const auto held = std::chrono::steady_clock::now() - sent;
        // The lower bound shows that the server did wait for the time-out of 1000 ms, with a
        // little room for clock differences; the upper one shows that it did not wait much longer.
        EXPECT_GT(held, 900ms) << path;
        EXPECT_LT(held, 2500ms) << path;
        EXPECT_NE(errors().back().find("Socket Error"), std::string::npos) << path;
        // What the buffers had taken in can still be read, but not the whole answer.
        EXPECT_LT(client.receiveAll().size(), big.size()) << path;
        EXPECT_FALSE(client.timedOut()) << path;
    }
    for (const char* path : {"/big", "/file"}) {
        // A client that takes the answer in pieces with pauses shorter than the time-out
        // gets every byte, however long the whole takes.
        LoopbackClient client(port_, 10s);
        // Asks to close, so that the final receiveAll ends with the answer instead of waiting for
        // the idle time-out.
        client.send(std::string("GET ") + path + " HTTP/1.1\r\nConnection: close\r\n\r\n");
        const std::string head = client.receiveUntil("\r\n\r\n");
        EXPECT_NE(head.find("Content-Length: 33554432"), std::string::npos) << path;
        std::size_t got = 0;
        // Four pieces of 8 MiB make up the 32 MiB; the 8 is only an upper bound. The pauses add up
        // to 2400 ms, more than twice the send time-out, but each one of 600 ms stays below it.
        for (int piece = 0; piece < 8 && got < big.size(); ++piece) {
            std::this_thread::sleep_for(600ms);
            got += client.receiveExactly(std::min<std::size_t>(big.size() - got, 8 << 20)).size();
        }
        // Reads what is left and anything sent beyond the announced length, so the comparison
        // fails for too many bytes as well as for too few.
        got += client.receiveAll().size();
        EXPECT_EQ(got, big.size()) << path;
        EXPECT_FALSE(client.timedOut()) << path;
    }
}

// A connection no thread can serve, for want of a thread or of memory, is answered 503
// and closed; the next one is served as before.
TEST_F(HttpCycleTest, ConnectionsNoThreadCanServeAre503) {
    auto& failure = loopback_.keep<std::atomic<int>>(0);
    server_.SetPeerThreadClass([&failure]() -> std::unique_ptr<TIdPeerThread> {
        // exchange takes the order to fail and clears it in one step, so exactly one connection
        // fails and the next gets a normal thread. 1 stands for the want of a thread, 2 for the
        // want of memory.
        switch (failure.exchange(0)) {
        case 1: throw Exception("Thread creation error: Resource temporarily unavailable");
        case 2: throw std::bad_alloc();
        default: return std::make_unique<TIdPeerThread>();
        }
    });
    start(true);
    // Shorter than the other refusals: no content type and no body, only a length of 0.
    const std::string unavailable =
        "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\nServer: Tarvex/2.0.3\r\n\r\n";
    for (const int kind : {1, 2}) {
        // Set before the client connects, since the failure is meant for that connection.
        failure = kind;
        {
            LoopbackClient client(port_);
            client.send("GET / HTTP/1.1\r\n\r\n");
            EXPECT_EQ(client.receiveAll(), unavailable) << kind;
            EXPECT_FALSE(client.timedOut()) << kind;
        }
        LoopbackClient client(port_);
        // The server allows keep-alive, so the client asks to close in order to be able to read to
        // the end.
        client.send("GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(client.receiveAll(), ok("close", "hello")) << kind;
    }
}

}  // namespace
}  // namespace tarvex
