#pragma once
// Optional hooks over a connection's bytes and its connect and disconnect. A
// chain nests: outgoing bytes pass the outer intercept first, incoming bytes the
// inner one first.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "connection/IdBaseComponent.h"
#include "connection/IdBuffers.h"
#include "connection/IdIOHandler.h"

namespace tarvex {

class TIdConnectionIntercept;
class TIdTCPConnection;
class TStream;

using TIdInterceptNotifyEvent = std::function<void(TIdConnectionIntercept& ASender)>;
// The hook may change the stream's bytes and size; the connection takes the result.
using TIdInterceptStreamEvent = std::function<void(TIdConnectionIntercept& ASender, TStream& AStream)>;

class TIdConnectionIntercept : public TIdBaseComponent {
public:
    TIdConnectionIntercept() = default;

    virtual void ChainConnect(TIdTCPConnection& connection);
    virtual void ChainDisconnect();
    virtual void ChainReceive(TStream& stream);
    virtual void ChainSend(TStream& stream);
    virtual void InterceptConnect(TIdTCPConnection& connection);
    virtual void InterceptDisconnect();
    virtual void InterceptReceive(TStream& stream);
    virtual void InterceptSend(TStream& stream);

    // The chained (inner) intercept; not owned.
    [[nodiscard]] TIdConnectionIntercept* NextIntercept() const { return nextIntercept_; }
    void SetNextIntercept(TIdConnectionIntercept* value) { nextIntercept_ = value; }
    // The connection between the connect and disconnect hooks.
    [[nodiscard]] TIdTCPConnection* BoundConnection() const { return boundConnection_; }
    [[nodiscard]] bool IsClientSide() const { return isClientSide_; }

    TIdInterceptNotifyEvent OnConnect;
    TIdInterceptNotifyEvent OnDisconnect;
    TIdInterceptStreamEvent OnReceive;
    TIdInterceptStreamEvent OnSend;

private:
    TIdConnectionIntercept* nextIntercept_ = nullptr;
    TIdTCPConnection* boundConnection_ = nullptr;
    bool isClientSide_ = true;
};

// The I/O handler a connection talks to while an intercept is installed: it hands the
// intercept each received chunk and each send's bytes, tells it of the close, and
// passes everything else to the handler it wraps. Installing an intercept wraps the
// connection's handler in one; removing it unwraps. Owns neither.
class InterceptingIOHandler final : public TIdIOHandler {
public:
    InterceptingIOHandler(TIdIOHandler& inner, TIdConnectionIntercept& intercept)
        : inner_(inner), intercept_(intercept) {}

    [[nodiscard]] TIdIOHandler& Inner() const { return inner_; }
    [[nodiscard]] TIdConnectionIntercept& Intercept() const { return intercept_; }

    void AfterPeerAccepted() override { inner_.AfterPeerAccepted(); }
    // The intercept is told first, then the transport closes.
    void ShutIO() override;
    [[nodiscard]] bool IOActive() override { return inner_.IOActive(); }
    void PrepareIO() override { inner_.PrepareIO(); }
    bool WaitReadable(std::int32_t ms) override;
    std::int32_t ReceiveBytes(void* address, std::int32_t n) override;
    std::optional<std::int32_t> ReceiveWithin(void* address, std::int32_t n, std::int32_t ms) override;
    // All the bytes the intercept makes of the n are sent before it returns: n, or the
    // failing send's result (0 or -1).
    std::int32_t SendBytes(const void* address, std::int32_t n) override;
    // No: the intercept must see the bytes of a file too.
    [[nodiscard]] bool CanSendFromFile() override { return false; }
    [[nodiscard]] std::string RemoteAddress() const override { return inner_.RemoteAddress(); }
    void SetUseNagle(bool value) override { inner_.SetUseNagle(value); }
    void SetSendTimeout(std::int32_t ms) override { inner_.SetSendTimeout(ms); }

private:
    // A received chunk through the intercept: what fits goes to address, the rest waits
    // for the next receive. Nothing when the intercept dropped every byte.
    std::optional<std::int32_t> deliver(void* address, std::int32_t n, std::int32_t received);
    std::int32_t takePending(void* address, std::int32_t n);

    TIdIOHandler& inner_;
    TIdConnectionIntercept& intercept_;
    // Each receive lands here and is handed to the intercept as a stream.
    TIdSimpleBuffer chunk_;
    // Bytes the intercept added beyond what the reader asked for, handed out first.
    std::string pending_;
};

// Supplies a connection intercept for each accepted connection.
class TIdServerIntercept : public TIdBaseComponent {
public:
    virtual void PrepareIntercept() = 0;
    // The connection keeps the returned intercept (TIdTCPConnection::AdoptIntercept).
    virtual std::unique_ptr<TIdConnectionIntercept> InterceptFor(TIdTCPConnection& connection) = 0;
};

}  // namespace tarvex
