/*
 * Implements the test client and the port helper with blocking IPv4 sockets on POSIX systems. The
 * constructor connects and sets the timeouts that later sends and receives run under, so no call
 * needs its own timer. A receive that ends without data returns an empty string, which is what
 * stops the shared receive loops, and timedOut_ tells a timeout from the other causes. A
 * descriptor of -1 marks a closed client or a released port.
 */
#include "test_support/LoopbackClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tarvex {

LoopbackClient::LoopbackClient(int port, std::chrono::milliseconds receiveTimeout) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(receiveTimeout.count() / 1000);
    // tv_usec has to stay below one million, so only the rest after whole seconds goes here: 1500
    // ms becomes 1 s and 500000 us. A timeout of 0 would mean waiting without limit.
    tv.tv_usec = static_cast<suseconds_t>((receiveTimeout.count() % 1000) * 1000);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close() may change errno, so it is saved first. The destructor does not run when a
        // constructor throws, so the socket is closed by hand.
        const int error = errno;
        close();
        throw std::runtime_error(std::string("connect: ") + std::strerror(error));
    }
}

LoopbackClient::~LoopbackClient() { close(); }

void LoopbackClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("send: ") + std::strerror(errno));
        }
        // The system may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Without TCP_NODELAY the system could hold back small writes and join them into one segment.
void LoopbackClient::sendByteByByte(std::string_view bytes) {
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, 1 /* TCP_NODELAY */, &one, sizeof one);
    for (const char byte : bytes) send(std::string_view(&byte, 1));
}

std::string LoopbackClient::receive(std::size_t max) {
    timedOut_ = false;
    std::string buffer(max, '\0');
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n >= 0) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        if (errno == EINTR) continue;
        // An expired SO_RCVTIMEO shows up as one of these two numbers. Other errors, such as a
        // reset, also give an empty string but leave the flag false.
        timedOut_ = errno == EAGAIN || errno == EWOULDBLOCK;
        return std::string();
    }
}

// Reads and drops pending data until the end shows. The timeout applies to each receive, so a peer
// that keeps sending prolongs the wait.
bool LoopbackClient::waitForClose() {
    for (;;) {
        char byte = 0;
        const ssize_t n = ::recv(fd_, &byte, 1, 0);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == ECONNRESET;
        }
    }
}

void LoopbackClient::shutdownSend() { ::shutdown(fd_, SHUT_WR); }

void LoopbackClient::abort() {
    if (fd_ < 0) return;
    // Lingering switched on with a time of 0 makes close drop unsent data and send a reset.
    linger option{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    close();
}

void LoopbackClient::close() {
    if (fd_ >= 0) ::close(fd_);
    // A second close then does nothing, instead of closing a number the system may have given to
    // another file.
    fd_ = -1;
}

int LoopbackClient::localPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

PortHolder::PortHolder() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays 0, so bind picks a free port; getsockname then overwrites the address with
    // the real one.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    if (::bind(static_cast<int>(fd_), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(static_cast<int>(fd_), 1) != 0 ||
        ::getsockname(static_cast<int>(fd_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        release();
        throw std::runtime_error(std::string("port: ") + std::strerror(error));
    }
    port_ = ntohs(address.sin_port);
}

void PortHolder::release() {
    if (fd_ >= 0) ::close(static_cast<int>(fd_));
    fd_ = -1;
}

std::string LocalAddressOf(std::uintptr_t socketHandle) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // A handle that is not an open socket gives an empty string.
    if (::getsockname(static_cast<int>(socketHandle), reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

}  // namespace tarvex
