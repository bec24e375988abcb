// The whole request cycle of one connection, fed from memory: request lines, header
// blocks (cookies, credentials, ranges, dates, lengths), bodies and pipelined requests,
// arriving in chunks of one size, then the peer's close. The application answers with
// what the cycle read, so every field is used and written back.
//
// The first byte picks the server's settings and the chunk size:
//   bit 0 keep-alive, bit 1 sessions, bit 2 sessions started automatically,
//   bit 3 parameters not parsed, bit 4 the application takes the body in its own stream,
//   bits 5-7 the chunk size (whole, 1, 2, 3, 7, 64, 1000, 4096 bytes).
// The project's own errors end a connection as designed; anything else escapes and is
// a finding.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "connection/IdTCPConnection.h"
#include "errors/IdException.h"
#include "http/IdCustomHTTPServer.h"
#include "server/IdTCPServer.h"
#include "test_support/ScriptedIOHandler.h"
#include "text/Streams.h"

namespace {

using namespace tarvex;

void answer(TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
    std::string body = request.RequestMethod() + " " + request.DocumentPath() + " " + request.ProtocolVersion();
    body += "\nhost " + request.Host() + " user " + request.AuthUser() + ":" + request.AuthPass();
    body += "\nrange " + request.HeaderLines().HeaderValue("Range");
    body += "\nlength " + std::to_string(request.ContentLength()) + " type " + request.ContentType();
    body += "\ndate " + std::to_string(request.Date()) + " " + std::to_string(request.LastModified());
    body += "\nparams " + std::to_string(request.ParamList().Count()) + " form " +
            std::to_string(request.FormText().size()) + " query " + request.QueryText();
    if (TStream* posted = request.PostedBody()) {
        body += "\nposted " + std::to_string(posted->Size());
    }
    if (request.ParamList().Count() > 0) {
        body += "\nfirst param " + request.ParamList()[0];
    }
    const TIdServerCookies& cookies = request.RequestCookies();
    body += "\ncookies " + std::to_string(cookies.Count());
    // A few cookies go back to the client, so their names and values are written too.
    for (std::size_t i = 0; i < cookies.Count() && i < 3; ++i) {
        const TIdCookieRFC2109& cookie = cookies.CookieAt(i);
        TIdServerCookie& back = response.ResponseCookies().AddServerCookie();
        back.SetPairName(cookie.PairName());
        back.SetPairValue(cookie.PairValue());
        back.SetCookiePath(request.DocumentPath().substr(0, 64));
    }
    if (request.DocumentPath().size() > 1 && request.DocumentPath()[1] == 'r') {
        response.SetStatusCode(206);
        response.CustomHeaders().Add("Content-Range: bytes " + request.HeaderLines().HeaderValue("Range") + "/*");
    } else if (request.DocumentPath().size() > 1 && request.DocumentPath()[1] == 'a') {
        response.SetBasicRealm(request.Host());
    }
    response.SetBodyText(std::move(body));
}

struct Cycle {
    Cycle() {
        server.OnCommandGet = [](TIdPeerThread&, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
            answer(request, response);
        };
        server.OnCommandOther = [this](TIdPeerThread&, const std::string&, const std::string&, const std::string&) {
            connection->WriteText("HTTP/1.1 501 Not Implemented\r\n\r\n");
        };
        server.OnCreatePostStream = [this](TIdPeerThread&, std::unique_ptr<TStream>& stream) {
            if (ownBodyStream) stream = std::make_unique<TMemoryStream>();
        };
    }
    TIdCustomHTTPServer server;
    TIdPeerThread thread;  // never started, without a connection: the cycle runs on the fuzzer's thread
    TIdTCPServerConnection* connection = nullptr;  // the one being served
    bool ownBodyStream = false;
};

constexpr std::array<std::size_t, 8> kChunkSizes = {0, 1, 2, 3, 7, 64, 1000, 4096};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Cycle* const cycle = new Cycle;  // lives for the whole run
    if (size < 1) return 0;
    const std::uint8_t settings = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    TIdCustomHTTPServer& server = cycle->server;
    server.SetKeepAlive((settings & 1) != 0);
    server.SetSessionState((settings & 2) != 0);
    server.SetAutoStartSession((settings & 4) != 0);
    server.SetParseParams((settings & 8) == 0);
    cycle->ownBodyStream = (settings & 16) != 0;

    ScriptedIOHandler io;
    const std::size_t chunk = kChunkSizes[settings >> 5];
    for (std::size_t at = 0; at < bytes.size(); at += chunk == 0 ? bytes.size() : chunk) {
        io.data(std::string(bytes.substr(at, chunk == 0 ? std::string_view::npos : chunk)));
    }
    io.close();

    TIdTCPServerConnection connection(&server);
    connection.SetIOHandler(&io);
    cycle->connection = &connection;
    try {
        server.ServeConnection(cycle->thread, connection);
    } catch (const Exception&) {
        // the connection ends without an answer, as designed
    }
    connection.SetIOHandler(static_cast<TIdIOHandler*>(nullptr));
    cycle->connection = nullptr;
    server.LiveSessions().Clear();
    return 0;
}
