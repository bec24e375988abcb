#pragma once
// A TCP or HTTP server for one test, on 127.0.0.1 at a port of the system's
// choice, together with what its handlers touch. Members go in reverse order of
// declaration, so the kept state and the event log are declared before the
// server: they outlive its threads, and a failing assertion that leaves the test
// early stops the server before anything its handlers use is gone.
// Header-only: each test executable compiles it with the server layer it links.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "errors/IdException.h"
#include "server/IdTCPServer.h"

namespace tarvex {

// What the server's events saw, safe to read from the test thread.
struct ServerEvents {
    std::atomic<int> connects{0};
    std::atomic<int> disconnects{0};
    std::mutex mutex;
    std::vector<std::string> exceptions;      // mutex: messages seen by OnException
    std::vector<std::string> listenFailures;  // mutex: messages seen by OnListenException

    void attach(TIdTCPServer& server) {
        server.OnConnect = [this](TIdPeerThread&) { ++connects; };
        server.OnDisconnect = [this](TIdPeerThread&) { ++disconnects; };
        server.OnException = [this](TIdPeerThread&, const std::exception& error) {
            std::lock_guard<std::mutex> lock(mutex);
            exceptions.emplace_back(error.what());
        };
        server.OnListenException = [this](TIdListenerThread&, const std::exception& error) {
            std::lock_guard<std::mutex> lock(mutex);
            listenFailures.emplace_back(error.what());
        };
    }
    std::vector<std::string> exceptionList() {
        std::lock_guard<std::mutex> lock(mutex);
        return exceptions;
    }
    std::vector<std::string> listenFailureList() {
        std::lock_guard<std::mutex> lock(mutex);
        return listenFailures;
    }
};

template <class Server = TIdTCPServer>
class LoopbackServer {
public:
    // The events are attached; a test may replace any of them.
    LoopbackServer() { events.attach(server); }
    // Stops the server and waits for every thread of it, whatever the test did.
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Adds a binding on 127.0.0.1 at port 0 and activates; returns once the
    // server listens, with the bound port.
    int start() {
        TIdSocketHandle& binding = server.Bindings().AddBinding();
        binding.SetIP("127.0.0.1");
        binding.SetPort(0);
        server.SetActive(true);
        return binding.Port();
    }

    // Deactivates; runs beforeStop first (a test whose handler waits for it lets
    // it go there) and keeps closing and waiting while peer threads outlive the
    // server's wait, so no thread is left using what the test frees.
    void stop() noexcept {
        try {
            if (beforeStop) {
                beforeStop();
            }
        } catch (...) {
            // The stop goes on; the test has failed already if this raised.
        }
        for (;;) {
            try {
                server.SetActive(false);
                return;
            } catch (const EIdTerminateThreadTimeout&) {
                // Peers still finishing: the next deactivation closes and waits again.
            } catch (...) {
                return;
            }
        }
    }

    [[nodiscard]] std::size_t peerCount() { return server.PeerThreads().Count(); }

    // State for the handlers of one test, made here so it outlives the server:
    // auto& seen = loopback.keep<std::vector<std::string>>();
    template <class T, class... Args>
    T& keep(Args&&... args) {
        auto made = std::make_shared<T>(std::forward<Args>(args)...);
        T& result = *made;
        kept_.push_back(std::move(made));
        return result;
    }

private:
    std::vector<std::shared_ptr<const void>> kept_;  // first: goes after the server

public:
    // Run by stop() before the server is deactivated.
    std::function<void()> beforeStop;
    ServerEvents events;
    Server server;
};

}  // namespace tarvex
