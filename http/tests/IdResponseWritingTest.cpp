/*
 * Pins the exact bytes a response record sends, how they are split into sends, and the write work
 * it reports. Each test fills a TIdHTTPResponseInfo, calls WriteBody or WriteHeaderBlock, and
 * compares what the ScriptedIOHandler recorded: sends holds the separate sends, sent() all of them
 * joined. The table tests build a new handler, connection and response for each row, so no row
 * sees the state another left.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connection/IdTCPConnection.h"
#include "http/IdHTTPHeaderInfo.h"
#include "errors/IdException.h"
#include "test_support/ScriptedIOHandler.h"
#include "text/Streams.h"

namespace tarvex {
namespace {

// A response record writing to a connection whose sends are recorded.
class ResponseWritingTest : public ::testing::Test {
protected:
    ResponseWritingTest() { connection_.SetIOHandler(&io_); }
    // The destructor body runs before the members go, so the connection has let go of the handler
    // by the time either is destroyed.
    ~ResponseWritingTest() override { connection_.SetIOHandler(static_cast<TIdIOHandler*>(nullptr)); }

    ScriptedIOHandler io_;
    TIdTCPConnection connection_;
    TIdHTTPResponseInfo response_{&connection_};
};

TEST_F(ResponseWritingTest, HeaderBlockAndASmallBodyLeaveInOneSend) {
    response_.SetCloseAfterResponse(false);
    response_.SetBodyText("<p>1234</p>");
    response_.WriteBody();
    ASSERT_EQ(io_.sends.size(), 1u);
    // Content-Length counts the body alone: 3 + 4 + 4 = 11 bytes. The Connection line is there
    // because SetCloseAfterResponse was called; the tests that don't call it expect none.
    EXPECT_EQ(io_.sends[0],
              "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Type: text/html\r\nContent-Length: 11\r\n"
              "Server: Tarvex/2.0.3\r\n\r\n<p>1234</p>");
    EXPECT_TRUE(response_.HeaderSent());
    EXPECT_EQ(response_.BodyText(), "");
}

// Text or stream, up to the limit the body joins the header block in one send; past it
// the header block leaves alone and the body follows without being copied into it.
TEST(ResponseWriting, OneSendUpToTheLimitAndTheBodyApartPastIt) {
    constexpr auto limit = static_cast<std::size_t>(TIdHTTPResponseInfo::kOneSendBodyLimit);
    const struct {
        const char* name;
        bool stream;
        std::size_t size;
        // The stream of limit + 1 bytes takes four: the header block, then three chunks. Text of
        // the same size takes two, as it follows in one piece.
        std::size_t sends;  // with a SendBufferSize of 32768
    } rows[] = {
        {"small text", false, 1200, 1},       {"text at the limit", false, limit, 1},
        {"large text", false, limit + 1, 2},  {"small stream", true, 1200, 1},
        {"stream at the limit", true, limit, 1}, {"large stream", true, limit + 1, 4},
        {"empty stream", true, 0, 1},
    };
    for (const auto& row : rows) {
        ScriptedIOHandler io;
        TIdTCPConnection connection;
        connection.SetIOHandler(&io);
        std::string body(row.size, ' ');
        // The letters repeat every 26 bytes and 32768 is 8 more than a multiple of 26, so chunks
        // sent in the wrong order would not compare equal.
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
        const char* textBytes = nullptr;
        {
            TIdHTTPResponseInfo response(&connection);
            if (row.stream) {
                response.SetBodyStream(std::make_unique<TStringStream>(body));
            } else {
                response.SetBodyText(body);
                // Taken after SetBodyText, so it is the address of the response's own text and not
                // of body.
                textBytes = response.BodyText().data();
            }
            response.WriteBody();
        }
        const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                   std::to_string(row.size) + "\r\nServer: Tarvex/2.0.3\r\n\r\n";
        EXPECT_EQ(io.sends.size(), row.sends) << row.name;
        EXPECT_TRUE(io.sent() == header + body) << row.name;
        if (row.sends > 1) {
            EXPECT_EQ(io.sends[0], header) << row.name;
        }
        // The response is gone by now, so the address is only compared, not read through.
        if (textBytes != nullptr && row.sends > 1) {
            EXPECT_EQ(io.sendAddresses[1], static_cast<const void*>(textBytes)) << row.name;
        }
        connection.SetIOHandler(static_cast<TIdIOHandler*>(nullptr));
    }
}

// A stream body reports the same write work whether it joins the header block in one
// send or follows it in chunks: one bracket sized to the body, progress up to its size.
TEST(ResponseWriting, AStreamBodyReportsItsWriteWorkOnEitherWay) {
    constexpr auto limit = static_cast<std::size_t>(TIdHTTPResponseInfo::kOneSendBodyLimit);
    for (const std::size_t size : {std::size_t{0}, std::size_t{1200}, limit, limit + 1}) {
        // At 1000 a send takes less than the 1200-byte body, so even a body that joins the header
        // block needs further sends.
        for (const std::int32_t sendLimit : {0, 1000}) {
            ScriptedIOHandler io;
            io.setSendLimit(sendLimit);
            TIdTCPConnection connection;
            connection.SetIOHandler(&io);
            std::vector<std::int64_t> begins;
            std::vector<std::int64_t> progress;
            int ends = 0;
            connection.OnWorkBegin = [&](TIdComponent&, TWorkMode mode, std::int64_t max) {
                if (mode == TWorkMode::wmWrite) begins.push_back(max);
            };
            connection.OnWork = [&](TIdComponent&, TWorkMode, std::int64_t count) { progress.push_back(count); };
            connection.OnWorkEnd = [&](TIdComponent&, TWorkMode) { ++ends; };
            {
                TIdHTTPResponseInfo response(&connection);
                response.SetBodyStream(std::make_unique<TStringStream>(std::string(size, 'm')));
                response.WriteBody();
            }
            const std::string row = std::to_string(size) + " bytes, sends of at most " + std::to_string(sendLimit);
            // The braces make a vector of one element: exactly one write bracket, its maximum the
            // body's size without the header block's bytes.
            EXPECT_EQ(begins, std::vector<std::int64_t>{static_cast<std::int64_t>(size)}) << row;
            EXPECT_EQ(ends, 1) << row;
            // An empty body may report no progress at all, which counts as 0.
            EXPECT_EQ(progress.empty() ? 0 : progress.back(), static_cast<std::int64_t>(size)) << row;
            connection.SetIOHandler(static_cast<TIdIOHandler*>(nullptr));
        }
    }
}

TEST_F(ResponseWritingTest, SecondHeaderBlockRaises) {
    response_.WriteHeaderBlock();
    // This check comes first because the try below passes quietly when nothing is thrown.
    EXPECT_THROW(response_.WriteHeaderBlock(), EIdHTTPHeaderAlreadyWritten);
    try {
        response_.WriteHeaderBlock();
    } catch (const EIdHTTPHeaderAlreadyWritten& error) {
        EXPECT_EQ(error.Message(), "Header has already been written.");
    }
    EXPECT_EQ(io_.sends.size(), 1u);
}

TEST_F(ResponseWritingTest, TextWinsOverStreamWhichIsReleasedUnsent) {
    // Lives on the stack, so the response may only drop its pointer to it, not delete it.
    TStringStream stream("stream bytes");
    response_.SetBodyText("text");
    response_.SetBodyStream(&stream);
    response_.WriteBody();
    ASSERT_EQ(io_.sends.size(), 1u);
    EXPECT_EQ(io_.sends[0].substr(io_.sends[0].size() - 8), "\r\n\r\ntext");
    EXPECT_EQ(response_.BodyStream(), nullptr);
    EXPECT_NE(io_.sends[0].find("Content-Length: 4\r\n"), std::string::npos);
}

TEST_F(ResponseWritingTest, StreamGoesOutWholeInSendBufferSizeChunks) {
    std::string bytes(100000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7 % 251);
    }
    auto stream = std::make_unique<TStringStream>(bytes);
    stream->SetPosition(500);  // sent from its start all the same
    connection_.SetSendBufferSize(32768);
    response_.SetBodyStream(std::move(stream));
    response_.WriteBody();
    // One header block and four chunks: 3 * 32768 = 98304 bytes, then the remaining 1696.
    ASSERT_EQ(io_.sends.size(), 5u);
    EXPECT_NE(io_.sends[0].find("Content-Length: 100000\r\n"), std::string::npos);
    EXPECT_EQ(io_.sends[1].size(), 32768u);
    EXPECT_EQ(io_.sends[4].size(), 100000u - 3 * 32768u);
    EXPECT_EQ(io_.sent().substr(io_.sends[0].size()), bytes);
}

TEST_F(ResponseWritingTest, HandlerLengthAndUnknownStatusAndDefaultPage) {
    response_.SetStatusCode(299);
    response_.SetContentLength(7);
    response_.WriteBody();
    // The fallback text for 299 appears both in the status line and in the page that stands in for
    // the unset body. The length of 7 goes out as the handler gave it; the page has 60 bytes.
    EXPECT_EQ(io_.sent(),
              "HTTP/1.1 299 Unknown Response Code\r\nContent-Type: text/html\r\nContent-Length: 7\r\n"
              "Server: Tarvex/2.0.3\r\n\r\n<HTML><BODY><B>299 Unknown Response Code</B></BODY></HTML>\r\n");
}

TEST_F(ResponseWritingTest, CookiesFollowTheHeaderLines) {
    response_.SetCloseAfterResponse(true);
    TIdServerCookie& cookie = response_.ResponseCookies().AddServerCookie();
    cookie.SetPairName("IDHTTPSESSIONID");
    cookie.SetPairValue("abc");
    cookie.SetCookiePath("/");
    response_.SetBodyText("x");
    // Only the header block is written here, yet Content-Length is already 1, taken from the text
    // set before it.
    response_.WriteHeaderBlock();
    EXPECT_EQ(io_.sent(),
              "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html\r\nContent-Length: 1\r\n"
              "Server: Tarvex/2.0.3\r\nSet-Cookie: IDHTTPSESSIONID=abc; path=/\r\n\r\n");
}

}  // namespace
}  // namespace tarvex
