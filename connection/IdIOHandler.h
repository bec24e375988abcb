#pragma once
// The transport a connection reads and writes through.

#include <cstdint>
#include <optional>
#include <string>

#include "connection/IdComponent.h"

namespace tarvex {

class TIdIOHandler : public TIdComponent {
public:
    TIdIOHandler() = default;
    // Derived handlers call ShutIO in their own destructor (a base destructor
    // reaches only the base's ShutIO, which does nothing).
    ~TIdIOHandler() override;

    // Called once by the peer thread before it serves the connection.
    virtual void AfterPeerAccepted() {}
    // Closes the transport; may be called from another thread (server shutdown).
    virtual void ShutIO() {}
    // Client side.
    virtual void ConnectToHost(const std::string& host, int port, const std::string& boundIP, int boundPort,
                               int boundPortMin, int boundPortMax, std::int32_t timeout);
    [[nodiscard]] virtual bool IOActive() = 0;
    virtual void PrepareIO() {}
    // True when data or a close is pending (ms: TimeoutInfinite for no limit).
    virtual bool WaitReadable(std::int32_t ms) = 0;
    // Count received, 0 at an orderly close, -1 on failure.
    virtual std::int32_t ReceiveBytes(void* address, std::int32_t n) = 0;
    // One receive that waits at most ms (TimeoutInfinite: no limit) for data or a close:
    // nothing when the time passed first, else as ReceiveBytes. The default waits with
    // WaitReadable, then receives; a handler whose receive can wait by itself saves the wait.
    virtual std::optional<std::int32_t> ReceiveWithin(void* address, std::int32_t n, std::int32_t ms);
    // Count sent, 0 when the peer has closed, -1 on failure.
    virtual std::int32_t SendBytes(const void* address, std::int32_t n) = 0;
    // True when SendFromFile can send bytes straight from an open file; a transport
    // without such a path (the default) has its bytes read and sent with SendBytes.
    [[nodiscard]] virtual bool CanSendFromFile() { return false; }
    // Up to n bytes of an open file from offset on: the count sent, 0 when the file has
    // no bytes at offset, -1 on failure (numbered as for SendBytes).
    virtual std::int32_t SendFromFile(int /*fileFd*/, std::int64_t /*offset*/, std::int32_t /*n*/) { return -1; }
    // The peer's address; empty for a transport that has none.
    [[nodiscard]] virtual std::string RemoteAddress() const { return {}; }
    // False: small writes leave at once instead of waiting to be gathered; a
    // transport without that choice ignores it.
    virtual void SetUseNagle(bool /*value*/) {}
    // A send that moves no byte for ms milliseconds fails (0: no limit); a transport
    // without that choice ignores it.
    virtual void SetSendTimeout(std::int32_t /*ms*/) {}
};

}  // namespace tarvex
