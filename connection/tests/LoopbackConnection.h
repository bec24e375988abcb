#pragma once
// A connection over a real loopback socket for the connection tests, and their helpers.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "connection/IdServerIOHandlerSocket.h"
#include "connection/IdSocketHandle.h"
#include "connection/IdTCPConnection.h"
#include "test_support/LoopbackClient.h"

namespace tarvex::testing {

// A listener on 127.0.0.1, a test client, and the accepted side as a connection.
class LoopbackConnection : public ::testing::Test {
protected:
    void SetUp() override {
        listener.SetIP("127.0.0.1");
        listener.OpenSocket();
        listener.BindSocket();
        listener.ListenOn(15);
        client = std::make_unique<LoopbackClient>(listener.Port());
        auto handler = serverIO.AcceptConnection(listener, [] { return false; });
        ASSERT_NE(handler, nullptr);
        connection.SetIOHandler(std::move(handler));
        connection.OnDisconnected = [this](TIdBaseComponent&) { ++disconnected; };
    }

    TIdServerIOHandlerSocket serverIO;  // keeps the stack alive for the members below
    TIdSocketHandle listener;
    std::unique_ptr<LoopbackClient> client;
    TIdTCPConnection connection;
    int disconnected = 0;
};

// Runs a body on its own thread, keeps what it raised, and is always joined.
class Worker {
public:
    template <class Body>
    explicit Worker(Body body)
        : thread_([this, body] {
              try {
                  body();
              } catch (...) {
                  error = std::current_exception();
              }
              done = true;
          }) {}
    ~Worker() { thread_.join(); }
    std::atomic<bool> done{false};
    std::exception_ptr error;

private:
    std::thread thread_;
};

inline std::string randomBytes(std::size_t n) {
    std::mt19937 generator(12);
    std::string bytes(n, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

}  // namespace tarvex::testing
