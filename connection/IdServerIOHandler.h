#pragma once
// Turns a pending connection on a listening binding into a connection I/O handler.

#include <functional>
#include <memory>

#include "connection/IdComponent.h"

namespace tarvex {

class TIdIOHandler;
class TIdSocketHandle;

// Asked by the accept wait whether the waiting thread has been told to stop
// (the listener thread's IsStopped). Empty: no thread, the accept blocks.
using StopQuery = std::function<bool()>;

class TIdServerIOHandler : public TIdComponent {
public:
    // Called once when the server activates, before its bindings are opened.
    virtual void PrepareListening() {}
    // A new handler holding the accepted socket, or none when the thread was
    // stopped or the listening socket was closed. The base returns none.
    virtual std::unique_ptr<TIdIOHandler> AcceptConnection(TIdSocketHandle& listener, const StopQuery& isStopped);
};

}  // namespace tarvex
