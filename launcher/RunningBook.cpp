#include "launcher/RunningBook.h"

#include <chrono>
#include <cstdint>

#include "connection/IdSocketHandle.h"
#include "errors/IdException.h"
#include "stack/IdStack.h"
#include "text/RunTime.h"
#include "text/SystemFiles.h"

namespace tarvex {

namespace {

constexpr std::size_t kLongestHeaderBlock = 16384;

// Keeps the process-wide socket stack alive for the question.
class StackUse {
public:
    StackUse() { AcquireSocketStack(); }
    ~StackUse() { ReleaseSocketStack(); }
    StackUse(const StackUse&) = delete;
    StackUse& operator=(const StackUse&) = delete;
};

bool sendAll(TIdSocketHandle& socket, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const std::int32_t n =
            socket.SendBytes(bytes.data() + sent, static_cast<std::int32_t>(bytes.size() - sent));
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool ServesThisBook(int port, const std::string& target, const std::string& entityTag, int waitMs) {
    if (entityTag.empty()) {
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    try {
        const StackUse stack;
        TIdSocketHandle socket;
        socket.OpenSocket();
        socket.SetRemote("127.0.0.1", port);
        // Something listens there (the port could not be bound), so on the loopback the
        // connection is made at once, before any program accepts it; unless its queue is
        // full: Linux then drops the handshake, and a plain connect retries it for minutes
        // (under Wine even a send time-out does not bound it). So the connect has its own.
        if (socket.ConnectWithin(waitMs) == -1) {
            return false;
        }
        const std::string request = "HEAD " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nConnection: close\r\n\r\n";
        if (!sendAll(socket, request)) {
            return false;
        }
        std::string answer;
        char buffer[4096];
        while (answer.find("\r\n\r\n") == std::string::npos && answer.size() < kLongestHeaderBlock) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || !socket.WaitReadable(static_cast<std::int32_t>(left))) {
                return false;
            }
            const std::int32_t n = socket.ReceiveBytes(buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        return detail::EntityTagOfAnswer(answer) == entityTag;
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

std::string EntityTagOfAnswer(std::string_view headerBlock) {
    const std::size_t end = headerBlock.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        return {};
    }
    headerBlock = headerBlock.substr(0, end + 2);
    const std::size_t firstLineEnd = headerBlock.find("\r\n");
    const std::string_view statusLine = headerBlock.substr(0, firstLineEnd);
    if (!statusLine.starts_with("HTTP/1.1 200 ") && !statusLine.starts_with("HTTP/1.1 206 ")) {
        return {};
    }
    std::string_view rest = headerBlock.substr(firstLineEnd + 2);
    while (!rest.empty()) {
        const std::size_t lineEnd = rest.find("\r\n");
        const std::string_view line = rest.substr(0, lineEnd);
        rest.remove_prefix(lineEnd + 2);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && SameText(line.substr(0, colon), "ETag")) {
            return Trim(line.substr(colon + 1));
        }
    }
    return {};
}

}  // namespace detail
}  // namespace tarvex
