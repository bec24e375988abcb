#include "connection/IdIOHandler.h"

namespace tarvex {

TIdIOHandler::~TIdIOHandler() = default;

void TIdIOHandler::ConnectToHost(const std::string& /*host*/, int /*port*/, const std::string& /*boundIP*/,
                                 int /*boundPort*/, int /*boundPortMin*/, int /*boundPortMax*/,
                                 std::int32_t /*timeout*/) {}

}  // namespace tarvex
