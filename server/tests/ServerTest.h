#pragma once
// A server on a loopback port for the server tests, and their helpers.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include "server/IdTCPServer.h"
#include "test_support/LoopbackClient.h"
#include "test_support/LoopbackServer.h"
#include "test_support/WaitUntil.h"

namespace tarvex::testing {

using namespace std::chrono_literals;

// Deadlines generous for loaded machines and sanitizer builds.
inline bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds deadline = 10s) {
    return waitUntil(predicate, deadline);
}

inline bool connectionRefused(int port) {
    try {
        LoopbackClient client(port, 1s);
        return false;
    } catch (const std::runtime_error&) {
        return true;
    }
}

// Answers every line with the line itself.
inline void echoLine(TIdPeerThread& thread) {
    TIdTCPServerConnection& connection = *thread.PeerConnection();
    const std::string line = connection.ReadLine();
    connection.WriteLine(line);
}

// A server listening on 127.0.0.1 at a port of the system's choice; stopped
// and waited for when the fixture goes, whatever the test did.
class ServerTest : public ::testing::Test {
protected:
    // Adds a loopback binding at port 0 and activates; returns the bound port.
    int start() { return loopback.start(); }

    std::size_t peerCount() { return loopback.peerCount(); }

    LoopbackServer<> loopback;
    ServerEvents& events = loopback.events;
    TIdTCPServer& server = loopback.server;
};

}  // namespace tarvex::testing
