#pragma once
// Optional hooks over a connection's bytes and its connect and disconnect. A
// chain nests: outgoing bytes pass the outer intercept first, incoming bytes the
// inner one first.

#include <functional>
#include <memory>

#include "connection/IdBaseComponent.h"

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

// Supplies a connection intercept for each accepted connection.
class TIdServerIntercept : public TIdBaseComponent {
public:
    virtual void PrepareIntercept() = 0;
    // The connection keeps the returned intercept (TIdTCPConnection::AdoptIntercept).
    virtual std::unique_ptr<TIdConnectionIntercept> InterceptFor(TIdTCPConnection& connection) = 0;
};

}  // namespace tarvex
