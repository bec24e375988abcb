#include "launcher/RunningBook.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include "connection/IdIOHandlerSocket.h"
#include "connection/IdSocketHandle.h"
#include "connection/IdTCPConnection.h"
#include "errors/IdException.h"
#include "text/SystemFiles.h"

namespace tarvex {

namespace {

// The most of the answer's head the question reads, status line included.
constexpr std::int64_t kLongestAnswerHead = 16384;

}  // namespace

bool ServesThisBook(int port, const std::string& target, const std::string& entityTag, int waitMs) {
    if (entityTag.empty()) {
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    try {
        TIdTCPConnection connection;
        auto handler = std::make_unique<TIdIOHandlerSocket>();
        handler->PrepareIO();
        TIdSocketHandle& socket = *handler->SocketBinding();
        socket.OpenSocket();
        socket.SetRemote("127.0.0.1", port);
        // Something listens there (the port could not be bound), so on the loopback the
        // connection is made at once, before any program accepts it; unless its queue is
        // full: Linux then drops the handshake, and a plain connect retries it for minutes
        // (under Wine even a send time-out does not bound it). So the connect has its own.
        if (socket.ConnectWithin(waitMs) == -1) {
            return false;
        }
        connection.SetIOHandler(std::move(handler));
        connection.WriteText("HEAD " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nConnection: close\r\n\r\n");
        // Every wait for the answer ends with the question's time (EIdReadTimeout).
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        connection.SetReadDeadline(static_cast<std::int32_t>(left));
        const std::string statusLine = connection.ReadLine("\n", -1, static_cast<std::int32_t>(kLongestAnswerHead));
        TIdHeaderList headers;
        connection.CaptureLines(&headers, {}, false,
                                std::max<std::int64_t>(1, kLongestAnswerHead - static_cast<std::int64_t>(statusLine.size())));
        return detail::EntityTagOfAnswer(statusLine, headers) == entityTag;
    } catch (const Exception&) {
        return false;  // no answer to be had: not this book
    }
}

bool IsSameFile(const std::string& one, const std::string& other) {
    const detail::FileStatus first = detail::StatusOfPath(one);
    const detail::FileStatus second = detail::StatusOfPath(other);
    // A file whose identity the system does not tell (index 0) is the same as none.
    return first.kind == detail::PathKind::file && second.kind == detail::PathKind::file && first.inode != 0 &&
           first.device == second.device && first.inode == second.inode;
}

namespace detail {

std::string EntityTagOfAnswer(std::string_view statusLine, const TIdHeaderList& headers) {
    if (!statusLine.starts_with("HTTP/1.1 200 ") && !statusLine.starts_with("HTTP/1.1 206 ")) {
        return {};
    }
    return headers.HeaderValue("ETag");
}

}  // namespace detail
}  // namespace tarvex
