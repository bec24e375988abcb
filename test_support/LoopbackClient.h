#pragma once
// A plain test client over the system's sockets (independent of the code under
// test): connects to 127.0.0.1:port, sends bytes, reads with a receive timeout.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvex {

class LoopbackClient {
public:
    // Connects at once; throws std::runtime_error when the connection fails.
    explicit LoopbackClient(int port, std::chrono::milliseconds receiveTimeout = std::chrono::seconds(5));
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    // Sends every byte (throws std::runtime_error on failure; never raises SIGPIPE).
    void send(std::string_view bytes);
    // Sends one byte per call, so the peer may see the bytes in separate receives.
    void sendByteByByte(std::string_view bytes);
    // One receive of up to max bytes; empty at the peer's close or on timeout.
    std::string receive(std::size_t max = 65536);
    // Reads until n bytes arrived, the peer closed or the timeout passed.
    std::string receiveExactly(std::size_t n);
    // Reads until the text holds marker (included), the peer closed or the timeout passed.
    std::string receiveUntil(std::string_view marker);
    // Reads until the peer closes (or the timeout passes).
    std::string receiveAll();
    // True when the peer closes (orderly or reset) before the timeout.
    bool waitForClose();
    // Half-close: the peer reads an orderly end, this side can still read.
    void shutdownSend();
    // Closes with a reset instead of an orderly end.
    void abort();
    void close();

    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] int localPort() const;
    // True when the last receive ended because the timeout passed.
    [[nodiscard]] bool timedOut() const { return timedOut_; }

private:
    int fd_ = -1;
    bool timedOut_ = false;
};

// A socket listening on 0.0.0.0 at a port the system chose, until released: a port
// that is taken, or (released) one that was free a moment ago.
class PortHolder {
public:
    PortHolder();
    ~PortHolder() { release(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    [[nodiscard]] int port() const { return port_; }
    void release();

private:
    std::intptr_t fd_ = -1;
    int port_ = 0;
};

// The local address of a socket as the system reports it: "a.b.c.d:port".
[[nodiscard]] std::string LocalAddressOf(std::uintptr_t socketHandle);

}  // namespace tarvex
