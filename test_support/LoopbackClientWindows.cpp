// The test client over Windows Sockets, linked directly: it stays independent
// of the binding under test.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "test_support/LoopbackClient.h"

#include <stdexcept>

namespace tarvex {

namespace {

// The shared header keeps the handle as an int, while SOCKET is an unsigned type of pointer size.
// A closed client's -1 converts to INVALID_SOCKET, so calls on it fail.
SOCKET native(int fd) { return static_cast<SOCKET>(fd); }

// Reads the thread's last Winsock error, so it must run before any other socket call. It returns
// the exception instead of throwing it, which lets callers clean up in between.
std::runtime_error failure(const char* what) {
    return std::runtime_error(std::string(what) + ": error " + std::to_string(::WSAGetLastError()));
}

// Started once for the test process; never cleaned up while a test may run.
void startOnce() {
    // A static local is initialised once, even with several threads arriving together. The result
    // is kept, so after a failed start-up later calls throw too.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("WSAStartup failed");
}

}  // namespace

LoopbackClient::LoopbackClient(int port, std::chrono::milliseconds receiveTimeout) {
    startOnce();
    // Winsock needs the overlapped attribute on a WSASocket handle for the send and receive
    // timeouts set below to work properly.
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | 0x80);
    if (s == INVALID_SOCKET) throw failure("socket");
    fd_ = static_cast<int>(s);
    // Windows takes these timeouts as a count of milliseconds, not as a timeval: the default of
    // five seconds is passed as 5000, and 0 would mean no limit.
    const DWORD ms = static_cast<DWORD>(receiveTimeout.count());
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The error is captured before close(), whose socket call could replace the number.
        const auto error = failure("connect");
        close();
        throw error;
    }
}

LoopbackClient::~LoopbackClient() { close(); }

void LoopbackClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // Windows has no SIGPIPE, so no flag is needed here; a broken connection comes back as
        // SOCKET_ERROR.
        const int n = ::send(native(fd_), bytes.data(), static_cast<int>(bytes.size()), 0);
        if (n == SOCKET_ERROR) throw failure("send");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void LoopbackClient::sendByteByByte(std::string_view bytes) {
    // Small writes would otherwise be held back and joined while earlier data is unacknowledged.
    const BOOL one = TRUE;
    ::setsockopt(native(fd_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    for (const char byte : bytes) send(std::string_view(&byte, 1));
}

std::string LoopbackClient::receive(std::size_t max) {
    timedOut_ = false;
    std::string buffer(max, '\0');
    const int n = ::recv(native(fd_), buffer.data(), static_cast<int>(buffer.size()), 0);
    if (n >= 0) {
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }
    // Only an expired timeout sets the flag; a reset gives the same empty string with the flag
    // false.
    timedOut_ = ::WSAGetLastError() == WSAETIMEDOUT;
    return std::string();
}

bool LoopbackClient::waitForClose() {
    for (;;) {
        char byte = 0;
        const int n = ::recv(native(fd_), &byte, 1, 0);
        if (n == 0) return true;
        if (n < 0) {
            const int error = ::WSAGetLastError();
            // An aborted connection counts as closed as well as a reset one. A timeout falls
            // through to false.
            return error == WSAECONNRESET || error == WSAECONNABORTED;
        }
    }
}

void LoopbackClient::shutdownSend() { ::shutdown(native(fd_), SD_SEND); }

void LoopbackClient::abort() {
    if (fd_ < 0) return;
    // On with zero seconds: closesocket then resets the connection and discards unsent data.
    linger option{1, 0};
    ::setsockopt(native(fd_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option), sizeof option);
    close();
}

void LoopbackClient::close() {
    if (fd_ >= 0) ::closesocket(native(fd_));
    fd_ = -1;
}

int LoopbackClient::localPort() const {
    // The zeroed address makes the result 0 when the system cannot name the socket.
    sockaddr_in address{};
    int length = sizeof address;
    ::getsockname(native(fd_), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

PortHolder::PortHolder() {
    // A test may create a holder before any client, so Winsock is started here too.
    startOnce();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) throw failure("socket");
    // This field is as wide as a SOCKET, so the handle is not narrowed as it is in the client.
    fd_ = static_cast<std::intptr_t>(s);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    int length = sizeof address;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 1) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const auto error = failure("port");
        // A throwing constructor gets no destructor call, so the socket is released here.
        release();
        throw error;
    }
    port_ = ntohs(address.sin_port);
}

// port_ keeps its number after the release, so a test can still ask for the port that was just
// freed.
void PortHolder::release() {
    if (fd_ >= 0) ::closesocket(static_cast<SOCKET>(fd_));
    fd_ = -1;
}

std::string LocalAddressOf(std::uintptr_t socketHandle) {
    startOnce();
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(static_cast<SOCKET>(socketHandle), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    // inet_ntoa returns a buffer that Winsock owns and reuses, so the text is copied into a string
    // at once.
    return std::string(::inet_ntoa(address.sin_addr)) + ":" + std::to_string(ntohs(address.sin_port));
}

}  // namespace tarvex
