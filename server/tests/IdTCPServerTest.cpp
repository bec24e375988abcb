/*
 * Runs a TIdTCPServer against real loopback sockets and checks activation, greeting, connection
 * limit, error reports, shutdown with peers still running, and failures to get a peer thread.
 * Tests typically set OnExecute and limits first, activate, then drive the server through
 * LoopbackClient objects. Peers run on their own threads, so results come back through atomics,
 * mutex-guarded objects and the fixture's event log, and waitFor polls for whatever a peer does in
 * its own time. Once SetActive(false) has returned normally, counts are read without polling,
 * because deactivation waits for the peers.
 */
#include "server/IdTCPServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "connection/IdIOHandlerSocket.h"
#include "connection/IdServerIOHandlerSocket.h"
#include "server/IdThreadMgrDefault.h"
#include "server/tests/ServerTest.h"
#include "errors/IdException.h"
#include "test_support/LoopbackClient.h"
#include "test_support/LoopbackServer.h"
#include "test_support/WaitUntil.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;
using testing::connectionRefused;
using testing::echoLine;
using testing::ServerTest;
using testing::waitFor;

TEST_F(ServerTest, AcceptsAndServesUntilTheClientCloses) {
    server.OnExecute = echoLine;
    const int port = start();
    ASSERT_TRUE(server.Active());
    ASSERT_NE(port, 0);

    {
        LoopbackClient client(port);
        client.send("hello\r\n");
        EXPECT_EQ(client.receiveUntil("\r\n"), "hello\r\n");
        // A bare LF ends a line too, and the echo comes back with CR LF: "second\n" goes in,
        // "second\r\n" comes out.
        client.send("second\n");
        EXPECT_EQ(client.receiveUntil("\r\n"), "second\r\n");
        // Needs no polling: the echoes above came from OnExecute, and a peer's connect event is
        // counted before its first call.
        EXPECT_EQ(events.connects.load(), 1);
        EXPECT_EQ(peerCount(), 1u);
    }
    ASSERT_TRUE(waitFor([&] { return events.disconnects.load() == 1 && peerCount() == 0; }));
    // An orderly close by the client also reaches OnException, so one entry is expected here
    // although nothing went wrong while serving.
    EXPECT_EQ(events.exceptionList(), std::vector<std::string>{"Connection Closed Gracefully."});
    EXPECT_EQ(events.connects.load(), 1);

    server.SetActive(false);
    EXPECT_FALSE(server.Active());
    EXPECT_TRUE(connectionRefused(port));
}

TEST_F(ServerTest, ActivationWithoutBindingsAddsOneOnAllAddressesAtDefaultPort) {
    server.SetDefaultPort(0);  // the system's choice instead of a fixed port
    server.OnExecute = echoLine;
    server.SetActive(true);
    ASSERT_EQ(server.Bindings().Count(), 1);
    TIdSocketHandle& binding = server.Bindings().Items(0);
    EXPECT_EQ(binding.IP(), "0.0.0.0");
    const int port = binding.Port();
    ASSERT_NE(port, 0);
    // The backlog the server has when none is set; the test with many concurrent connections keeps
    // its batches below this number.
    EXPECT_EQ(server.ListenQueue(), 15);

    LoopbackClient client(port);
    client.send("over loopback\n");
    EXPECT_EQ(client.receiveUntil("\r\n"), "over loopback\r\n");
    client.close();

    server.SetActive(false);
    server.SetDefaultPort(1);  // later bindings only
    // The binding made by activation stays in the list after deactivation and keeps the port the
    // system chose, whatever the new default says.
    EXPECT_EQ(server.Bindings().Count(), 1);
    EXPECT_EQ(server.Bindings().Items(0).Port(), port);
    EXPECT_EQ(server.Bindings().AddBinding().Port(), 1);
}

TEST_F(ServerTest, WritingTheCurrentValueOfActiveDoesNothing) {
    server.OnExecute = echoLine;
    const int port = start();
    // The handle identifies the listening socket: if it is unchanged after the second
    // SetActive(true), the listener was not opened anew.
    const SocketFd listening = server.Bindings().Items(0).OSHandle();
    server.SetActive(true);
    EXPECT_EQ(server.Bindings().Items(0).OSHandle(), listening);
    LoopbackClient client(port);
    client.send("still\n");
    EXPECT_EQ(client.receiveUntil("\r\n"), "still\r\n");
    client.close();

    server.SetActive(false);
    server.SetActive(false);
    EXPECT_FALSE(server.Active());
}

TEST_F(ServerTest, BindErrorReachesTheCallerAndLeavesNothingListening) {
    TIdTCPServer blocker;
    TIdSocketHandle& taken = blocker.Bindings().AddBinding();
    taken.SetIP("127.0.0.1");
    taken.SetPort(0);
    blocker.SetActive(true);
    const int busyPort = taken.Port();

    server.OnExecute = echoLine;
    // The order matters. The binding that can succeed comes first, so its socket is already open
    // when the second one fails and activation has something to take back.
    TIdSocketHandle& first = server.Bindings().AddBinding();
    first.SetIP("127.0.0.1");
    first.SetPort(0);
    TIdSocketHandle& second = server.Bindings().AddBinding();
    second.SetIP("127.0.0.1");
    second.SetPort(busyPort);
    try {
        server.SetActive(true);
        ADD_FAILURE() << "activation on a port in use succeeded";
    } catch (const EIdCouldNotBindSocket& error) {
        EXPECT_EQ(error.Message(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_FALSE(server.Active());
    EXPECT_FALSE(first.HandleOpen());
    EXPECT_FALSE(second.HandleOpen());
    // The first binding's listener was taken down with its socket.
    const int firstPort = first.Port();
    ASSERT_NE(firstPort, 0);
    EXPECT_TRUE(connectionRefused(firstPort));

    // Once the port is free, the same server activates with both bindings.
    blocker.SetActive(false);
    // The failed attempt left a system-chosen number in this binding. Setting 0 asks for a new
    // port instead of relying on the old one still being free.
    first.SetPort(0);
    server.SetActive(true);
    EXPECT_TRUE(server.Active());
    LoopbackClient client(second.Port());
    client.send("second binding\n");
    EXPECT_EQ(client.receiveUntil("\r\n"), "second binding\r\n");
}

TEST_F(ServerTest, GreetingIsSentWithItsDefaultTextBeforeServing) {
    // Only the code is set, so the words come from the ReplyTexts entry with the same code: 220
    // finds "Tarvex ready" and the client reads "220 Tarvex ready".
    server.Greeting().SetNumericCode(220);
    TIdRFCReply& text = server.ReplyTexts().Add();
    text.SetCodeAndText(220, "Tarvex ready");
    server.OnExecute = echoLine;
    const int port = start();

    for (int i = 0; i < 2; ++i) {
        LoopbackClient client(port);
        EXPECT_EQ(client.receiveUntil("\r\n"), "220 Tarvex ready\r\n");
        client.send("after greeting\n");
        EXPECT_EQ(client.receiveUntil("\r\n"), "after greeting\r\n");
    }
    // Each connection fills its own copy; the shared greeting stays as set.
    EXPECT_EQ(server.Greeting().Text().Count(), 0);
}

TEST_F(ServerTest, DeactivationClosesBlockedPeersAndWaitsForThem) {
    server.OnExecute = echoLine;
    const int port = start();
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<LoopbackClient>(port));
    }
    // All three must have a peer before deactivation starts; a connection still waiting to be
    // accepted would never bring its disconnect event, and the count of 3 would be missed.
    ASSERT_TRUE(waitFor([&] { return events.connects.load() == 3; }));

    // The clients have sent nothing, so the peers sit in a read that ends only when deactivation
    // closes their sockets.
    server.SetActive(false);
    EXPECT_FALSE(server.Active());
    // Read at once on purpose: these values must already hold when SetActive(false) returns.
    EXPECT_EQ(peerCount(), 0u);
    EXPECT_EQ(events.disconnects.load(), 3);
    EXPECT_FALSE(server.OwnsThreadMgr()) << "an owned manager goes when no peer is left";
    for (auto& client : clients) {
        EXPECT_TRUE(client->waitForClose());
    }

    // A fresh activation works with a fresh manager.
    server.SetActive(true);
    LoopbackClient again(server.Bindings().Items(0).Port());
    again.send("again\n");
    EXPECT_EQ(again.receiveUntil("\r\n"), "again\r\n");
}

// Hands threads back slowly, counting those that are back.
class SlowReturnThreadMgr final : public TIdThreadMgrDefault {
public:
    void ReturnThread(TIdThread& thread) override {
        std::this_thread::sleep_for(300ms);  // widens the peer's tail, synchronises nothing
        TIdThreadMgrDefault::ReturnThread(thread);
        // Counted after the delay and the base call, so the number covers threads that are
        // completely back, not those still on their way.
        ++returned;
    }
    std::atomic<int> returned{0};
};

// Gives every connection an intercept that is slow to go, counting those gone.
class SlowFreeServerIntercept final : public TIdServerIntercept {
public:
    // Stands for something a connection owns. Its destructor sleeps 300 ms before it counts, so a
    // deactivation that returned without waiting would show fewer than 2 in the test below.
    struct Counted final : TIdConnectionIntercept {
        explicit Counted(std::atomic<int>& freed) : freed_(freed) {}
        ~Counted() override {
            std::this_thread::sleep_for(300ms);
            ++freed_;
        }
        // Refers to the counter inside the factory, so the factory has to live until the last
        // intercept has been destroyed.
        std::atomic<int>& freed_;
    };
    void PrepareIntercept() override {}
    std::unique_ptr<TIdConnectionIntercept> InterceptFor(TIdTCPConnection&) override {
        return std::make_unique<Counted>(freed);
    }
    std::atomic<int> freed{0};
};

TEST_F(ServerTest, DeactivationWaitsForEveryPeersTailAndAssignedPartsOutliveTheirOwners) {
    auto manager = std::make_shared<SlowReturnThreadMgr>();
    auto intercept = std::make_shared<SlowFreeServerIntercept>();
    server.SetThreadMgr(manager);
    server.SetIntercept(intercept);
    server.SetIOHandler(std::make_shared<TIdServerIOHandlerSocket>());
    const std::weak_ptr<SlowReturnThreadMgr> managerAlive = manager;
    const std::weak_ptr<SlowFreeServerIntercept> interceptAlive = intercept;
    server.OnExecute = echoLine;
    const int port = start();
    // The assigner lets go; the server still uses them.
    SlowReturnThreadMgr& returns = *manager;
    // Both references stay valid after the resets because the server holds the objects, but only
    // until SetThreadMgr(nullptr) and SetIntercept(nullptr).
    SlowFreeServerIntercept& frees = *intercept;
    manager.reset();
    intercept.reset();
    EXPECT_FALSE(server.OwnsThreadMgr());
    EXPECT_FALSE(server.OwnsIOHandler());

    LoopbackClient first(port);
    LoopbackClient second(port);
    for (LoopbackClient* client : {&first, &second}) {
        client->send("x\n");
        EXPECT_EQ(client->receiveUntil("\r\n"), "x\r\n");
    }
    server.SetActive(false);
    // Each peer freed its connection and went back to its manager before
    // deactivation returned.
    EXPECT_EQ(frees.freed.load(), 2);
    EXPECT_EQ(returns.returned.load(), 2);
    EXPECT_EQ(returns.LiveThreads().Count(), 0u);
    // Deactivation keeps assigned parts. The test has given up its own pointers, so clearing the
    // two properties drops the last owners and the weak pointers expire right then.
    EXPECT_FALSE(managerAlive.expired());
    EXPECT_FALSE(interceptAlive.expired());
    server.SetThreadMgr(nullptr);
    server.SetIntercept(nullptr);
    EXPECT_TRUE(managerAlive.expired());
    EXPECT_TRUE(interceptAlive.expired());
}

TEST_F(ServerTest, DeactivationWithoutPeersSucceedsEvenWithAWaitTimeBelowOneSlice) {
    // With no peers there is nothing to wait for, so even a wait time of 0 must end in a normal
    // return and not in a timeout.
    for (const std::int32_t waitTime : {5000, 100, 0}) {
        server.SetTerminateWaitTime(waitTime);
        if (!server.Active()) {
            start();
        }
        server.SetActive(false);
        EXPECT_FALSE(server.Active()) << "wait time " << waitTime;
        server.Bindings().Clear();
    }
}

TEST_F(ServerTest, PeersThatOutliveTheWaitRaiseTerminateThreadTimeout) {
    // The flags are kept by the loopback object and not in this stack frame, because a peer thread
    // may still read them when a failed assertion leaves the test early.
    auto& release = loopback.keep<std::atomic<bool>>(false);
    auto& handlerReturned = loopback.keep<std::atomic<bool>>(false);
    auto& handlerEntered = loopback.keep<std::atomic<bool>>(false);
    loopback.beforeStop = [&release] { release = true; };
    server.OnExecute = [&](TIdPeerThread& thread) {
        handlerEntered = true;
        // Ignores the closed socket until the test lets it go.
        while (!release.load()) {
            std::this_thread::sleep_for(2ms);
        }
        handlerReturned = true;
        thread.PeerConnection()->DropConnection();
    };
    server.SetTerminateWaitTime(300);
    const int port = start();
    LoopbackClient client(port);
    // The peer must be inside the handler first; otherwise deactivation could finish before there
    // was anything to wait for.
    ASSERT_TRUE(waitFor([&] { return handlerEntered.load(); }));

    try {
        server.SetActive(false);
        ADD_FAILURE() << "deactivation did not time out";
    } catch (const EIdTerminateThreadTimeout& error) {
        EXPECT_EQ(error.Message(), "Terminate Thread Timeout");
    }
    // After a timeout the server still counts as active although its listener and the peer's
    // socket are closed. That is what lets the later SetActive(false) take up the wait again,
    // where on an inactive server it would do nothing.
    EXPECT_TRUE(server.Active());
    EXPECT_TRUE(connectionRefused(port)) << "the listener is gone";
    EXPECT_TRUE(client.waitForClose()) << "the peer's socket is closed";

    release = true;
    server.SetTerminateWaitTime(5000);
    server.SetActive(false);
    EXPECT_FALSE(server.Active());
    EXPECT_TRUE(handlerReturned.load());
    EXPECT_EQ(events.disconnects.load(), 1);
}

TEST(ServerDestructionTest, DestroyingAServerWaitsForPeersThatOutliveTheWait) {
    std::atomic<bool> release{false};
    std::atomic<bool> handlerReturned{false};
    std::atomic<bool> handlerEntered{false};
    auto server = std::make_unique<TIdTCPServer>();
    server->SetTerminateWaitTime(250);
    server->OnExecute = [&](TIdPeerThread& thread) {
        handlerEntered = true;
        while (!release.load()) {
            std::this_thread::sleep_for(2ms);
        }
        // Leaves a gap between the release and the flag: a destructor that did not wait for the
        // thread would return within it and find handlerReturned still false.
        std::this_thread::sleep_for(20ms);
        handlerReturned = true;
        thread.PeerConnection()->DropConnection();
    };
    TIdSocketHandle& binding = server->Bindings().AddBinding();
    binding.SetIP("127.0.0.1");
    binding.SetPort(0);
    server->SetActive(true);
    LoopbackClient client(binding.Port());
    ASSERT_TRUE(waitFor([&] { return handlerEntered.load(); }));

    // Lets the handler go once destruction has closed the peer's socket.
    std::thread releaser([&] {
        client.waitForClose();
        release = true;
    });
    server.reset();
    releaser.join();
    EXPECT_TRUE(handlerReturned.load()) << "the server went while its peer thread still ran";
}

TEST_F(ServerTest, MaxConnectionsRefusesExtraConnectionsAndGoesOnAccepting) {
    server.SetMaxConnections(2);
    server.MaxConnectionReply().SetCodeAndText(421, "Too many connections");
    server.OnExecute = echoLine;
    const int port = start();

    LoopbackClient first(port);
    LoopbackClient second(port);
    ASSERT_TRUE(waitFor([&] { return events.connects.load() == 2; }));

    LoopbackClient refused(port);
    // The whole output is compared, so the code and text must arrive as one line with nothing
    // after it. The check of timedOut() tells a real close from a reader that gave up.
    EXPECT_EQ(refused.receiveAll(), "421 Too many connections\r\n");
    EXPECT_FALSE(refused.timedOut()) << "the refused connection is closed at once";
    EXPECT_EQ(events.connects.load(), 2);

    first.close();
    // While the first peer is still listed, a new client could be refused as one too many, so the
    // list must shrink to 1 before the third connects.
    ASSERT_TRUE(waitFor([&] { return events.disconnects.load() == 1 && peerCount() == 1; }));
    LoopbackClient third(port);
    third.send("served\n");
    EXPECT_EQ(third.receiveUntil("\r\n"), "served\r\n");
    EXPECT_EQ(events.connects.load(), 3);
    EXPECT_EQ(events.disconnects.load(), 1) << "no events for the refused connection";
    // A peer is back with its manager before it leaves PeerThreads.
    EXPECT_EQ(server.ThreadMgr().LiveThreads().Count(), 2u);
}

TEST_F(ServerTest, MaxConnectionsWithAnEmptyReplySendsNothing) {
    server.SetMaxConnections(1);
    server.OnExecute = echoLine;
    const int port = start();
    LoopbackClient first(port);
    ASSERT_TRUE(waitFor([&] { return events.connects.load() == 1; }));
    LoopbackClient refused(port);
    EXPECT_EQ(refused.receiveAll(), "");
    EXPECT_FALSE(refused.timedOut());
}

TEST_F(ServerTest, ErrorsWhileServingReachOnException) {
    // What OnExecute raises on its first call; the second call echoes.
    struct Row {
        std::function<void()> raise;
        std::string message;
        bool connectionEnds;
    };
    // The errors 10054 and 10053 and a plain Exception end the connection. After 10038 or
    // EIdClosedSocket the peer reports the error just the same but calls OnExecute again, so the
    // next line is still echoed on the same connection.
    const Row rows[] = {
        {[] { throw EIdSocketError(10054, "reset"); }, "reset", true},
        {[] { throw EIdSocketError(10053, "aborted"); }, "aborted", true},
        {[] { throw EIdSocketError(10038, "not a socket"); }, "not a socket", false},
        {[] { throw EIdClosedSocket("Disconnected."); }, "Disconnected.", false},
        {[] { throw Exception("handler failed"); }, "handler failed", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        LoopbackServer<> fixture;
        TIdTCPServer& probe = fixture.server;
        ServerEvents& log = fixture.events;
        auto& calls = fixture.keep<std::atomic<int>>(0);
        probe.OnExecute = [&](TIdPeerThread& thread) {
            // Post-increment: the call that finds 0 raises, and the peer's next call finds 1 and
            // goes on to the echo.
            if (calls++ == 0) {
                row.raise();
            }
            echoLine(thread);
        };
        TIdSocketHandle& binding = probe.Bindings().AddBinding();
        binding.SetIP("127.0.0.1");
        binding.SetPort(0);
        probe.SetActive(true);

        LoopbackClient client(binding.Port());
        if (row.connectionEnds) {
            EXPECT_TRUE(client.waitForClose());
            ASSERT_TRUE(waitFor([&] { return log.disconnects.load() == 1; }));
        } else {
            client.send("still served\n");
            EXPECT_EQ(client.receiveUntil("\r\n"), "still served\r\n");
        }
        ASSERT_TRUE(waitFor([&] { return !log.exceptionList().empty(); }));
        EXPECT_EQ(log.exceptionList().front(), row.message);
        client.close();
        probe.SetActive(false);
        EXPECT_EQ(log.disconnects.load(), 1);
    }
}

TEST_F(ServerTest, WithoutAnExecuteHandlerThePeerReportsAndEnds) {
    // OnExecute is left empty. Activation does not mind; the gap shows up per connection, where
    // the peer counts its connect event, reports the missing handler through OnException and
    // closes.
    const int port = start();
    LoopbackClient client(port);
    EXPECT_TRUE(client.waitForClose());
    ASSERT_TRUE(waitFor([&] { return events.disconnects.load() == 1 && peerCount() == 0; }));
    EXPECT_EQ(events.connects.load(), 1);
    EXPECT_EQ(events.exceptionList(), std::vector<std::string>{"No execute handler found."});
}

TEST_F(ServerTest, AnOnExceptionHandlerThatRaisesIsReportedOnceMore) {
    auto& reports = loopback.keep<std::atomic<int>>(0);
    auto& mutex = loopback.keep<std::mutex>();
    auto& seen = loopback.keep<std::vector<std::string>>();
    // Fails on its first call only. The error it throws is passed to this same handler once more,
    // and that call returns, so seen holds the original error and then "report failed".
    server.OnException = [&](TIdPeerThread&, const std::exception& error) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen.emplace_back(error.what());
        }
        if (reports++ == 0) {
            throw Exception("report failed");
        }
    };
    server.OnExecute = echoLine;
    const int port = start();
    {
        LoopbackClient client(port);
        client.send("x\n");
        EXPECT_EQ(client.receiveUntil("\r\n"), "x\r\n");
    }
    ASSERT_TRUE(waitFor([&] { return events.disconnects.load() == 1 && peerCount() == 0; }));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"Connection Closed Gracefully.", "report failed"}));
}

// Records the error that ended the peer's body when the thread is freed.
struct FailureRecord {
    std::mutex mutex;
    std::string message;           // mutex
    std::exception_ptr failure;    // mutex
};

class RecordingPeerThread final : public TIdPeerThread {
public:
    explicit RecordingPeerThread(std::shared_ptr<FailureRecord> record) : record_(std::move(record)) {}
    ~RecordingPeerThread() override {
        // Must come first: the body has to end while this object is still whole, and the failure
        // read below is final only after that.
        endBodyBeforeDestruction();
        std::lock_guard<std::mutex> lock(record_->mutex);
        record_->message = FailureMessage();
        record_->failure = FailureClass();
    }

private:
    std::shared_ptr<FailureRecord> record_;
};

TEST_F(ServerTest, AnErrorEndingThePeerIsRecordedAsItsFailure) {
    auto record = std::make_shared<FailureRecord>();
    auto& made = loopback.keep<std::atomic<int>>(0);
    server.SetPeerThreadClass([record, &made] {
        ++made;
        return std::make_unique<RecordingPeerThread>(record);
    });
    server.OnExecute = [](TIdPeerThread&) { throw EIdReadTimeout("Read Timeout"); };
    const int port = start();
    LoopbackClient client(port);
    EXPECT_TRUE(client.waitForClose());
    // The record is filled by the thread object's destructor, which may run after the client has
    // already seen the close, so the client's view is not enough.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(record->mutex);
        return record->failure != nullptr;
    }));
    std::lock_guard<std::mutex> lock(record->mutex);
    EXPECT_EQ(record->message, "Read Timeout");
    EXPECT_THROW(std::rethrow_exception(record->failure), EIdReadTimeout);
    EXPECT_EQ(made.load(), 1);
}

// Fails the first AcquireThread calls like a system out of threads.
class FailingThreadMgr final : public TIdThreadMgrDefault {
public:
    explicit FailingThreadMgr(int failures) : failures_(failures) {}
    TIdThread& AcquireThread() override {
        // fetch_sub returns the value before the subtraction. With failures set to 1 the first
        // call sees 1 and throws; the second sees 0 and goes to the base class, as do later calls
        // with negative values.
        if (failures_.fetch_sub(1) > 0) {
            throw Exception("Thread creation error: Resource temporarily unavailable");
        }
        return TIdThreadMgrDefault::AcquireThread();
    }

private:
    std::atomic<int> failures_;
};

TEST_F(ServerTest, AThreadThatCannotBeCreatedEndsThatConnectionOnly) {
    const auto shared = std::make_shared<FailingThreadMgr>(1);
    FailingThreadMgr& manager = *shared;
    server.SetThreadMgr(shared);
    server.OnExecute = echoLine;
    const int port = start();

    LoopbackClient unlucky(port);
    EXPECT_TRUE(unlucky.waitForClose()) << "the connection without a thread is closed";
    // With no thread there is no peer to report the error, so it arrives as a listen failure, and
    // for the same reason the connect count stays 0.
    ASSERT_TRUE(waitFor([&] { return !events.listenFailureList().empty(); }));
    EXPECT_EQ(events.listenFailureList().front(), "Thread creation error: Resource temporarily unavailable");
    EXPECT_EQ(events.connects.load(), 0);

    LoopbackClient next(port);
    next.send("listener goes on\n");
    EXPECT_EQ(next.receiveUntil("\r\n"), "listener goes on\r\n");
    EXPECT_EQ(manager.LiveThreads().Count(), 1u);
    next.close();
    server.SetActive(false);
    EXPECT_FALSE(server.OwnsThreadMgr());
    // Every peer was back with the manager before deactivation returned.
    EXPECT_EQ(manager.LiveThreads().Count(), 0u);
}

TEST_F(ServerTest, APeerThreadClassThatFailsIsReportedAndTheListenerGoesOn) {
    auto& attempts = loopback.keep<std::atomic<int>>(0);
    server.SetPeerThreadClass([&attempts]() -> std::unique_ptr<TIdPeerThread> {
        if (attempts++ == 0) {
            throw Exception("Thread creation error: Cannot allocate memory");
        }
        return std::make_unique<TIdPeerThread>();
    });
    server.OnExecute = echoLine;
    const int port = start();
    LoopbackClient unlucky(port);
    // Waiting for this close makes sure that the failing first attempt was spent on this client
    // and not on the next.
    EXPECT_TRUE(unlucky.waitForClose());
    LoopbackClient next(port);
    next.send("served\n");
    EXPECT_EQ(next.receiveUntil("\r\n"), "served\r\n");
    EXPECT_EQ(events.listenFailureList(), std::vector<std::string>{"Thread creation error: Cannot allocate memory"});
}

TEST_F(ServerTest, AnEmptyPeerThreadClassIsReportedPerConnection) {
    // Activation accepts an empty factory; the error comes when a connection needs a thread, and
    // that client is closed.
    server.SetPeerThreadClass(nullptr);
    server.OnExecute = echoLine;
    const int port = start();
    LoopbackClient client(port);
    EXPECT_TRUE(client.waitForClose());
    ASSERT_TRUE(waitFor([&] { return !events.listenFailureList().empty(); }));
    EXPECT_EQ(events.listenFailureList().front(), "Thread Class Not Specified.");
}

TEST_F(ServerTest, ManyConcurrentConnectionsAreServedAtOnce) {
    constexpr int kClients = 200;
    server.OnExecute = echoLine;
    const int port = start();
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<LoopbackClient>(port));
        // In batches below the backlog of 15: a full accept queue drops the
        // next connect, which the client's system retries only after a second.
        if (i % 10 == 9) {
            // The condition holds for i = 9, 19, 29 and so on. At i = 19, for example, twenty
            // clients exist and the loop waits until connects is 20.
            ASSERT_TRUE(waitFor([&] { return events.connects.load() == i + 1; }));
        }
    }
    ASSERT_TRUE(waitFor([&] { return events.connects.load() == kClients; }));
    // No client has sent or closed yet, so a server that handled them one after another could
    // never have 200 peers here.
    EXPECT_EQ(peerCount(), static_cast<std::size_t>(kClients));
    // Every line is sent before the first answer is read, and each carries its client's number, so
    // answers mixed up between connections would not match.
    for (int i = 0; i < kClients; ++i) {
        clients[static_cast<std::size_t>(i)]->send("client " + std::to_string(i) + "\n");
    }
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(clients[static_cast<std::size_t>(i)]->receiveUntil("\r\n"), "client " + std::to_string(i) + "\r\n");
    }
    server.SetActive(false);
    EXPECT_EQ(events.disconnects.load(), kClients);
    EXPECT_EQ(peerCount(), 0u);
}

}  // namespace
}  // namespace tarvex
