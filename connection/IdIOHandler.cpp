#include "connection/IdIOHandler.h"

namespace tarvex {

TIdIOHandler::~TIdIOHandler() = default;

std::optional<std::int32_t> TIdIOHandler::ReceiveWithin(void* address, std::int32_t n, std::int32_t ms) {
    if (!WaitReadable(ms)) return std::nullopt;
    return ReceiveBytes(address, n);
}

void TIdIOHandler::ConnectToHost(const std::string& /*host*/, int /*port*/, const std::string& /*boundIP*/,
                                 int /*boundPort*/, int /*boundPortMin*/, int /*boundPortMax*/,
                                 std::int32_t /*timeout*/) {}

}  // namespace tarvex
