#pragma once

#include <cstdint>
#include <memory>

#include "connection/IdServerIOHandler.h"

namespace tarvex {

class TIdServerIOHandlerSocket : public TIdServerIOHandler {
public:
    void PrepareListening() override {}
    // Waits in slices of AcceptWaitSlice ms while isStopped is false, then accepts.
    std::unique_ptr<TIdIOHandler> AcceptConnection(TIdSocketHandle& listener, const StopQuery& isStopped) override;

    // How often a waiting listener looks at its stop request.
    static constexpr std::int32_t AcceptWaitSlice = 100;
};

}  // namespace tarvex
