#pragma once
// The I/O handler over one socket handle.

#include <cstdint>
#include <memory>
#include <string>

#include "connection/IdIOHandler.h"
#include "connection/IdSocketHandle.h"

namespace tarvex {

class TIdIOHandlerSocket : public TIdIOHandler {
public:
    TIdIOHandlerSocket() = default;
    // Closes any socket still held.
    ~TIdIOHandlerSocket() override;

    // Shuts the socket down for sending and closes it; safe from another thread.
    void ShutIO() override;
    // Client side: opens, binds, resolves and connects directly (no timed
    // connect thread and no SOCKS negotiation; nothing in the program connects).
    void ConnectToHost(const std::string& host, int port, const std::string& boundIP, int boundPort,
                       int boundPortMin, int boundPortMax, std::int32_t timeout) override;
    [[nodiscard]] bool IOActive() override;
    // Creates SocketBinding, or forgets the socket of an existing one.
    void PrepareIO() override;
    bool WaitReadable(std::int32_t ms) override;
    // Raise EIdClosedSocket "Disconnected." when the handler is not active.
    std::int32_t ReceiveBytes(void* address, std::int32_t n) override;
    // The binding's own (TIdSocketHandle::ReceiveWithin): no wait before a receive the
    // socket can bound by itself. Raises EIdClosedSocket before PrepareIO.
    std::optional<std::int32_t> ReceiveWithin(void* address, std::int32_t n, std::int32_t ms) override;
    std::int32_t SendBytes(const void* address, std::int32_t n) override;
    // Where the stack sends from files (TIdStack::StackCanSendFile).
    [[nodiscard]] bool CanSendFromFile() override;
    std::int32_t SendFromFile(int fileFd, std::int64_t offset, std::int32_t n) override;
    // The remote address of SocketBinding; empty before PrepareIO.
    [[nodiscard]] std::string RemoteAddress() const override;

    // The socket, created by PrepareIO; null before.
    [[nodiscard]] TIdSocketHandle* SocketBinding() const { return socketBinding_.get(); }

    [[nodiscard]] bool UseNagle() const { return useNagle_; }
    // Also applied at once to a socket already open.
    void SetUseNagle(bool value) override;
    void SetSendTimeout(std::int32_t ms) override;

private:
    std::unique_ptr<TIdSocketHandle> socketBinding_;
    bool useNagle_ = true;
};

}  // namespace tarvex
