#include <gtest/gtest.h>

#include <string>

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
    ~ResponseWritingTest() override { connection_.SetIOHandler(static_cast<TIdIOHandler*>(nullptr)); }

    ScriptedIOHandler io_;
    TIdTCPConnection connection_;
    TIdHTTPResponseInfo response_{&connection_};
};

TEST_F(ResponseWritingTest, HeaderBlockLeavesInOneSendThenTheBodyText) {
    response_.SetCloseAfterResponse(false);
    response_.SetBodyText("<p>1234</p>");
    response_.WriteBody();
    ASSERT_EQ(io_.sends.size(), 2u);
    EXPECT_EQ(io_.sends[0],
              "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Type: text/html\r\nContent-Length: 11\r\n"
              "Server: Tarvex/2.0.3\r\n\r\n");
    EXPECT_EQ(io_.sends[1], "<p>1234</p>");
    EXPECT_TRUE(response_.HeaderSent());
    EXPECT_EQ(response_.BodyText(), "");
}

TEST_F(ResponseWritingTest, SecondHeaderBlockRaises) {
    response_.WriteHeaderBlock();
    EXPECT_THROW(response_.WriteHeaderBlock(), EIdHTTPHeaderAlreadyWritten);
    try {
        response_.WriteHeaderBlock();
    } catch (const EIdHTTPHeaderAlreadyWritten& error) {
        EXPECT_EQ(error.Message(), "Header has already been written.");
    }
    EXPECT_EQ(io_.sends.size(), 1u);
}

TEST_F(ResponseWritingTest, TextWinsOverStreamWhichIsReleasedUnsent) {
    TStringStream stream("stream bytes");
    response_.SetBodyText("text");
    response_.SetBodyStream(&stream);
    response_.WriteBody();
    EXPECT_EQ(io_.sends.back(), "text");
    EXPECT_EQ(response_.BodyStream(), nullptr);
    EXPECT_NE(io_.sends.front().find("Content-Length: 4\r\n"), std::string::npos);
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
    response_.WriteHeaderBlock();
    EXPECT_EQ(io_.sent(),
              "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html\r\nContent-Length: 1\r\n"
              "Server: Tarvex/2.0.3\r\nSet-Cookie: IDHTTPSESSIONID=abc; path=/\r\n\r\n");
}

}  // namespace
}  // namespace tarvex
