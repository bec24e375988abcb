/*
 * Runs the hooks of one intercept and passes the same call on to the next in the chain, if there
 * is one. Connect and send run the own hook before the chained intercept, disconnect and receive
 * after it, so the way in mirrors the way out.
 */
#include "connection/IdIntercept.h"

#include "text/Streams.h"

namespace tarvex {

void TIdConnectionIntercept::ChainConnect(TIdTCPConnection& connection) {
    if (nextIntercept_ != nullptr) nextIntercept_->InterceptConnect(connection);
}

void TIdConnectionIntercept::ChainDisconnect() {
    if (nextIntercept_ != nullptr) nextIntercept_->InterceptDisconnect();
}

void TIdConnectionIntercept::ChainReceive(TStream& stream) {
    if (nextIntercept_ != nullptr) nextIntercept_->InterceptReceive(stream);
}

void TIdConnectionIntercept::ChainSend(TStream& stream) {
    if (nextIntercept_ != nullptr) nextIntercept_->InterceptSend(stream);
}

void TIdConnectionIntercept::InterceptConnect(TIdTCPConnection& connection) {
    boundConnection_ = &connection;
    if (OnConnect) OnConnect(*this);
    ChainConnect(connection);
}

void TIdConnectionIntercept::InterceptDisconnect() {
    ChainDisconnect();
    if (OnDisconnect) OnDisconnect(*this);
    // Cleared last, so the chained intercepts and OnDisconnect run while BoundConnection is still
    // set.
    boundConnection_ = nullptr;
}

void TIdConnectionIntercept::InterceptReceive(TStream& stream) {
    // The inner intercept sees received bytes first.
    ChainReceive(stream);
    if (OnReceive) {
        OnReceive(*this, stream);
        // The hook may leave the position anywhere; the rewind lets the next reader start at the
        // first byte.
        stream.SetPosition(0);
    }
}

void TIdConnectionIntercept::InterceptSend(TStream& stream) {
    if (OnSend) {
        OnSend(*this, stream);
        stream.SetPosition(0);
    }
    ChainSend(stream);
}

}  // namespace tarvex
