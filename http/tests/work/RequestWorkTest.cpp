// The request cycle's work on hostile requests, counted by this program's own global
// allocator: a program apart, so no other test runs under the counting.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <string>

#include "http/IdHTTPServer.h"
#include "test_support/LoopbackClient.h"
#include "test_support/LoopbackServer.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // the counting new below hands out malloc memory

// Every allocation of this test program is counted per thread, so a test can see the
// work one request cost on the thread that served it (a connection has a thread of
// its own): objects made, and bytes allocated, which bounds the bytes copied.
namespace {
thread_local std::size_t allocatedObjects = 0;
thread_local std::size_t allocatedBytes = 0;
}  // namespace

void* operator new(std::size_t size) {
    ++allocatedObjects;
    allocatedBytes += size;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
// The library's temporary buffers use the nothrow form: it must hand out memory of the
// same kind, or freeing it above mismatches (the address sanitizer stops the program).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace tarvex {
namespace {

using namespace std::chrono_literals;

// A keep-alive server on 127.0.0.1 running the test's handler; stopped and waited for
// with the fixture.
class RequestWorkTest : public ::testing::Test {
protected:
    using Handler = std::function<void(TIdHTTPRequestInfo&, TIdHTTPResponseInfo&)>;

    void start(bool keepAlive, Handler handler) {
        handler_ = std::move(handler);
        server_.SetKeepAlive(keepAlive);
        server_.SetTerminateWaitTime(10000);
        server_.OnCommandGet = [this](TIdPeerThread&, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
            handler_(request, response);
        };
        port_ = loopback_.start();
        ASSERT_GT(port_, 0);
    }

    static std::string ok(const std::string& connection, const std::string& body) {
        return "HTTP/1.1 200 OK\r\nConnection: " + connection + "\r\nContent-Type: text/html\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nServer: Tarvex/2.0.3\r\n\r\n" + body;
    }

    int port_ = 0;
    Handler handler_;
    // After what its handler touches: stopped before that goes.
    LoopbackServer<TIdHTTPServer> loopback_;
    TIdHTTPServer& server_ = loopback_.server;
};

// Hostile shapes, each filling the header block (or the body) to its limit: every one
// is answered, and the work of the request grows with its bytes, not faster. The work
// of the full request is compared with that of one a quarter as large, in objects made
// and bytes allocated on the serving thread: proportional work gives a ratio near 4,
// work that grows with the square of the size gives 16.
TEST_F(RequestWorkTest, HostileRequestsCostWorkInProportionToTheirBytes) {
    struct Work {
        std::size_t objects = 0;
        std::size_t bytes = 0;
        std::size_t cookies = 0;
        std::size_t params = 0;
    };
    std::mutex workLock;
    Work lastWork;
    start(true, [&](TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
        const std::lock_guard<std::mutex> guard(workLock);
        lastWork = Work{allocatedObjects, allocatedBytes, request.RequestCookies().Count(),
                        static_cast<std::size_t>(request.ParamList().Count())};
        response.SetBodyText("hello");
    });
    const std::int64_t cap = server_.MaxHeaderBlockSize() - 64 * 1024;  // room for the request line and rounding
    // Repeats a line until the block holds about size bytes.
    const auto lines = [](const std::string& first, const std::string& line, std::int64_t size) {
        std::string block = first;
        while (static_cast<std::int64_t>(block.size() + line.size()) < size) {
            block += line;
        }
        return block;
    };
    struct Shape {
        const char* name;
        std::function<std::string(std::int64_t size)> request;
    };
    const Shape shapes[] = {
        {"one header folded over many continuation lines",
         [&](std::int64_t size) { return "GET / HTTP/1.1\r\n" + lines("X-Fold: v\r\n", " w\r\n", size) + "\r\n"; }},
        {"Cookie lines of many pieces",
         [&](std::int64_t size) {
             std::string pieces;
             while (pieces.size() < 16000) pieces += "a=1;";
             return "GET / HTTP/1.1\r\n" + lines("", "Cookie: " + pieces + "\r\n", size) + "\r\n";
         }},
        {"Cookie lines of empty pieces",
         [&](std::int64_t size) {
             return "GET / HTTP/1.1\r\n" + lines("", "Cookie: " + std::string(16000, ';') + "\r\n", size) + "\r\n";
         }},
        {"many Cookie lines",
         [&](std::int64_t size) { return "GET / HTTP/1.1\r\n" + lines("", "Cookie: c=1\r\n", size) + "\r\n"; }},
        {"many short header lines",
         [&](std::int64_t size) { return "GET / HTTP/1.1\r\n" + lines("", "a:\r\n", size) + "\r\n"; }},
        {"a form body of separators",
         [&](std::int64_t size) {
             return "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                    std::to_string(size) + "\r\n\r\n" + std::string(static_cast<std::size_t>(size), '&');
         }},
        {"a query of separators",
         [&](std::int64_t size) {
             return "GET /?" + std::string(static_cast<std::size_t>(size / 128), '&') + " HTTP/1.1\r\n\r\n";
         }},
    };
    const std::string answer = ok("keep-alive", "hello");
    const auto serve = [&](const std::string& request) {
        LoopbackClient client(port_, 30s);
        client.send(request);
        EXPECT_EQ(client.receiveExactly(answer.size()), answer);
        const std::lock_guard<std::mutex> guard(workLock);
        return lastWork;
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string full = shape.request(cap);
        const Work small = serve(shape.request(cap / 4));
        const Work large = serve(full);
        EXPECT_LE(large.objects, 6 * small.objects + 1000) << small.objects << " then " << large.objects;
        EXPECT_LE(large.bytes, 6 * small.bytes + 1000000) << small.bytes << " then " << large.bytes;
        // The whole request never costs more than a few dozen times its own bytes.
        EXPECT_LE(large.bytes, 40 * full.size());
        EXPECT_LE(large.cookies, server_.MaxCookieCount());
        EXPECT_LE(large.params, server_.MaxParamCount());
    }
}

}  // namespace
}  // namespace tarvex
