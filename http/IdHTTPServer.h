#pragma once
// The HTTP server component the program holds: the custom HTTP server with its
// OnCreatePostStream and OnCommandGet events published.

#include "http/IdCustomHTTPServer.h"

namespace tarvex {

class TIdHTTPServer final : public TIdCustomHTTPServer {
public:
    using TIdCustomHTTPServer::TIdCustomHTTPServer;
};

}  // namespace tarvex
