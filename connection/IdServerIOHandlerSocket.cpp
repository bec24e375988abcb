#include "connection/IdServerIOHandlerSocket.h"

#include "connection/IdIOHandlerSocket.h"
#include "connection/IdSocketHandle.h"

namespace tarvex {

std::unique_ptr<TIdIOHandler> TIdServerIOHandlerSocket::AcceptConnection(TIdSocketHandle& listener,
                                                                         const StopQuery& isStopped) {
    auto handler = std::make_unique<TIdIOHandlerSocket>();
    handler->PrepareIO();
    TIdSocketHandle& binding = *handler->SocketBinding();
    if (isStopped) {
        for (;;) {
            if (isStopped()) return nullptr;
            // A released listening socket: the server is stopping (without this the
            // loop would spin, since a wait on it fails at once).
            if (!listener.HandleOpen()) return nullptr;
            if (binding.WaitHandleReadable(listener, AcceptWaitSlice)) break;
        }
    }
    if (binding.AcceptPeer(listener)) return handler;
    return nullptr;
}

}  // namespace tarvex
