/*
 * Gives the base accept, which ignores both arguments and yields no handler; derived classes
 * override it.
 */
#include "connection/IdServerIOHandler.h"

#include "connection/IdIOHandler.h"

namespace tarvex {

std::unique_ptr<TIdIOHandler> TIdServerIOHandler::AcceptConnection(TIdSocketHandle& /*listener*/,
                                                                   const StopQuery& /*isStopped*/) {
    return nullptr;
}

}  // namespace tarvex
