// The receive loops every system's loopback client shares; each system's file holds
// its socket calls.
#include "test_support/LoopbackClient.h"

namespace tarvex {

std::string LoopbackClient::receiveExactly(std::size_t n) {
    std::string result;
    while (result.size() < n) {
        const std::string piece = receive(n - result.size());
        if (piece.empty()) break;
        result += piece;
    }
    return result;
}

std::string LoopbackClient::receiveUntil(std::string_view marker) {
    std::string result;
    while (result.find(marker) == std::string::npos) {
        const std::string piece = receive(1);
        if (piece.empty()) break;
        result += piece;
    }
    return result;
}

std::string LoopbackClient::receiveAll() {
    std::string result;
    for (;;) {
        const std::string piece = receive();
        if (piece.empty()) break;
        result += piece;
    }
    return result;
}

}  // namespace tarvex
