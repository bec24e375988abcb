#include "connection/IdSocketHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "connection/IdAntiFreezeBase.h"
#include "connection/IdIOHandlerSocket.h"
#include "connection/IdServerIOHandlerSocket.h"
#include "errors/IdException.h"
#include "errors/IdResourceStrings.h"
#include "stack/IdStack.h"
#include "test_support/LoopbackClient.h"
#include "test_support/WaitUntil.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;

// Keeps the socket stack alive and gives a listening binding on 127.0.0.1.
class SocketHandleTest : public ::testing::Test {
protected:
    // No port is set, so the system chooses a free one and BindSocket stores it, which is why
    // Port() can be given to a client afterwards. The backlog lets clients connect before the test
    // accepts them.
    void listen(TIdSocketHandle& binding) {
        binding.SetIP("127.0.0.1");
        binding.OpenSocket();
        binding.BindSocket();
        binding.ListenOn(15);
    }

    TIdServerIOHandlerSocket serverIO;  // first member: the stack outlives the handles below
    TIdSocketHandle listener;
};

// Three consecutive ports of 127.0.0.1, each held by a bound socket until released. The
// run is sought below the ports the system hands out by itself (from 32768 on Linux,
// 49152 on Windows), where a machine busy with thousands of connections still has room.
struct BlockedPorts {
    BlockedPorts() {
        std::minstd_rand random(static_cast<unsigned>(std::random_device{}()));
        std::uniform_int_distribution<int> below(20000, 32000);
        for (int attempt = 0; attempt < 200 && holders.empty(); ++attempt) {
            base = below(random);
            for (int offset = 0; offset < 3 && (offset == 0 || !holders.empty()); ++offset) {
                auto next = std::make_unique<TIdSocketHandle>();
                next->SetIP("127.0.0.1");
                next->SetPort(base + offset);
                next->OpenSocket();
                try {
                    next->BindSocket();
                    holders.push_back(std::move(next));
                } catch (const EIdCouldNotBindSocket&) {
                    holders.clear();
                }
            }
        }
    }
    void free(int offset) { holders.at(static_cast<std::size_t>(offset))->ReleaseSocket(); }
    int base = 0;
    std::vector<std::unique_ptr<TIdSocketHandle>> holders;
};

TEST_F(SocketHandleTest, AcceptedPeerKnowsBothEnds) {
    listen(listener);
    ASSERT_GT(listener.Port(), 0);
    LoopbackClient client(listener.Port());
    TIdSocketHandle peer;
    // The wait is on the listener's socket, as peer has none of its own until AcceptPeer succeeds.
    ASSERT_TRUE(peer.WaitHandleReadable(listener, 5000));
    ASSERT_TRUE(peer.AcceptPeer(listener));
    EXPECT_TRUE(peer.HandleOpen());
    EXPECT_EQ(peer.IP(), "127.0.0.1");
    // An accepted socket shares the listener's local port; the client's own port is what tells
    // connections apart.
    EXPECT_EQ(peer.Port(), listener.Port());
    EXPECT_EQ(peer.RemoteAddress(), "127.0.0.1");
    EXPECT_EQ(peer.RemotePort(), client.localPort());
    peer.SetTcpNoDelay(true);

    client.send("hi");
    ASSERT_TRUE(peer.WaitReadable(5000));
    char buffer[4] = {};
    // Asks for up to 4 bytes and gets the 2 that came: a receive does not wait for the buffer to
    // fill.
    EXPECT_EQ(peer.ReceiveBytes(buffer, sizeof buffer), 2);
    EXPECT_EQ(peer.SendBytes("ok", 2), 2);
    EXPECT_EQ(client.receiveExactly(2), "ok");

    // The release sends an orderly end; a second release does nothing.
    peer.ReleaseSocket();
    EXPECT_FALSE(peer.HandleOpen());
    EXPECT_TRUE(client.waitForClose());
    peer.ReleaseSocket();
    // With the socket released even a zero wait raises an error; false would mean a live
    // connection with nothing to read.
    EXPECT_THROW(peer.WaitReadable(0), EIdConnClosedGracefully);
}

// A connect bounded by its own time: to a listener it connects and the socket waits in
// its calls again; to a port nobody listens on it fails; to a listener whose queue is
// full (Linux drops the handshake, Windows refuses) it fails within its time either way.
TEST_F(SocketHandleTest, ConnectWithinIsBoundedByItsOwnTime) {
    listen(listener);
    {
        TIdSocketHandle client;
        client.OpenSocket();
        client.SetRemote("127.0.0.1", listener.Port());
        ASSERT_EQ(client.ConnectWithin(5000), 0);
        EXPECT_EQ(client.RemotePort(), listener.Port());
        TIdSocketHandle peer;
        ASSERT_TRUE(peer.WaitHandleReadable(listener, 5000));
        ASSERT_TRUE(peer.AcceptPeer(listener));
        EXPECT_EQ(peer.SendBytes("ok", 2), 2);
        char buffer[2] = {};
        EXPECT_EQ(client.ReceiveBytes(buffer, 2), 2);  // blocking again: waits for the bytes
    }
    TIdSocketHandle bound;  // bound, never listening: nothing accepts there
    bound.SetIP("127.0.0.1");
    bound.OpenSocket();
    bound.BindSocket();
    TIdSocketHandle full;
    full.SetIP("127.0.0.1");
    full.OpenSocket();
    full.BindSocket();
    full.ListenOn(0);
    std::vector<std::unique_ptr<TIdSocketHandle>> waiting;
    for (int i = 0; i < 4; ++i) {
        auto pending = std::make_unique<TIdSocketHandle>();
        pending->OpenSocket();
        pending->SetRemote("127.0.0.1", full.Port());
        (void)pending->ConnectWithin(200);
        waiting.push_back(std::move(pending));
    }
    for (const int port : {bound.Port(), full.Port()}) {
        SCOPED_TRACE(port);
        TIdSocketHandle client;
        client.OpenSocket();
        client.SetRemote("127.0.0.1", port);
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(client.ConnectWithin(500), -1);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    }
}

// Released while another thread's call uses it (a wait, or a receive that waits by
// itself), the socket is shut down at once and closed when that call ends: the system
// then knows the descriptor no more.
TEST_F(SocketHandleTest, SocketReleasedDuringACallIsClosedWhenTheCallEnds) {
    listen(listener);
    const struct {
        const char* name;
        std::function<void(TIdSocketHandle&)> call;
    } rows[] = {
        {"wait", [](TIdSocketHandle& peer) { (void)peer.WaitReadable(10000); }},
        {"timed receive",
         [](TIdSocketHandle& peer) {
             char byte = 0;
             (void)peer.ReceiveWithin(&byte, 1, 10000);
         }},
    };
    for (const auto& row : rows) {
        LoopbackClient client(listener.Port());
        TIdSocketHandle peer;
        ASSERT_TRUE(peer.WaitHandleReadable(listener, 5000)) << row.name;
        ASSERT_TRUE(peer.AcceptPeer(listener)) << row.name;
        const SocketFd fd = peer.OSHandle();
        std::int32_t size = 0;
        std::int32_t length = sizeof size;
        ASSERT_EQ(SocketStack()->StackGetSockOpt(fd, kSolSocket, kSoRcvBuf, &size, length), 0) << row.name;
        std::atomic<bool> woken{false};
        std::thread call([&] {
            try {
                row.call(peer);
            } catch (const EIdException&) {
                // Released before the call began: closed at once instead.
            }
            woken = true;
        });
        std::this_thread::sleep_for(200ms);
        peer.ReleaseSocket();
        EXPECT_TRUE(waitUntil([&] { return woken.load(); }, 5s)) << row.name;
        call.join();
        EXPECT_TRUE(client.waitForClose()) << row.name;
        length = sizeof size;
        EXPECT_NE(SocketStack()->StackGetSockOpt(fd, kSolSocket, kSoRcvBuf, &size, length), 0) << row.name;
    }
}

// The anti-freeze keeps its idle slices under a receive with a limit.
TEST_F(SocketHandleTest, UnderTheAntiFreezeAReceiveWaitsInIdleSlices) {
    struct Hook : TIdAntiFreezeBase {
        void KeepResponsive() override { ++calls; }
        int calls = 0;
    };
    listen(listener);
    LoopbackClient client(listener.Port());
    TIdSocketHandle peer;
    ASSERT_TRUE(peer.WaitHandleReadable(listener, 5000));
    ASSERT_TRUE(peer.AcceptPeer(listener));
    Hook hook;
    hook.SetIdleTimeOut(20);
    char byte = 0;
    EXPECT_FALSE(peer.ReceiveWithin(&byte, 1, 200).has_value());
    EXPECT_GT(hook.calls, 1);
    client.send("x");
    EXPECT_EQ(peer.ReceiveWithin(&byte, 1, TimeoutInfinite), 1);
    EXPECT_EQ(byte, 'x');
}

TEST_F(SocketHandleTest, WaitReadableZeroPollsAndASecondBindingOnThePortFails) {
    listen(listener);
    EXPECT_FALSE(listener.WaitReadable(0));
    TIdSocketHandle second;
    second.SetIP("127.0.0.1");
    second.SetPort(listener.Port());
    second.OpenSocket();
    // Written out as try and catch because the message is checked too; FAIL leaves the test if the
    // bind succeeds.
    try {
        second.BindSocket();
        FAIL() << "no error raised";
    } catch (const EIdCouldNotBindSocket& e) {
        EXPECT_EQ(e.Message(), "Could not bind socket. Address and port are already in use.");
    }
}

TEST_F(SocketHandleTest, PortRangeIsTriedFromTheTop) {
    BlockedPorts ports;
    ASSERT_EQ(ports.holders.size(), 3u) << "no three free consecutive ports";
    const int low = ports.base;
    const int high = ports.base + 2;

    TIdSocketHandle binding;
    binding.SetIP("127.0.0.1");
    binding.SetClientPortMin(low);
    binding.SetClientPortMax(high);
    binding.OpenSocket();
    try {
        binding.BindSocket();
        FAIL() << "no error raised";
    } catch (const EIdCanNotBindPortInRange& e) {
        EXPECT_EQ(e.Message(), Format("Can not bind in port range (%d - %d)", low, high));
    }
    // The port is left at the last one tried. With low 50000 the order is 50002, 50001, 50000, so
    // ending on low is what shows that the search runs downwards.
    EXPECT_EQ(binding.Port(), low);

    ports.free(1);
    // The failed bind left low here, and a port other than 0 counts as fixed and would bypass the
    // range.
    binding.SetPort(0);
    binding.BindSocket();
    EXPECT_EQ(binding.Port(), low + 1);

    ports.free(2);
    // Only high is free now: low is still held by the helper and low + 1 by binding.
    TIdSocketHandle top;
    top.SetIP("127.0.0.1");
    top.SetClientPortMin(low);
    top.SetClientPortMax(high);
    top.OpenSocket();
    top.BindSocket();
    EXPECT_EQ(top.Port(), high);
}

TEST_F(SocketHandleTest, RangeRules) {
    TIdSocketHandle reversed;
    reversed.SetClientPortMin(6000);
    reversed.SetClientPortMax(5000);
    reversed.OpenSocket();
    // Both limits are set and the lower exceeds the upper, which has an error of its own, distinct
    // from a range with no free port.
    try {
        reversed.BindSocket();
        FAIL() << "no error raised";
    } catch (const EIdInvalidPortRange& e) {
        EXPECT_EQ(e.Message(), "Invalid Port Range (6000 - 5000)");
    }

    // One limit alone: a single bind to port 0, which learns the chosen port.
    TIdSocketHandle oneLimit;
    oneLimit.SetIP("127.0.0.1");
    oneLimit.SetClientPortMin(5000);
    oneLimit.OpenSocket();
    oneLimit.BindSocket();
    EXPECT_GT(oneLimit.Port(), 0);

    // A fixed port ignores the range.
    TIdSocketHandle fixed;
    fixed.SetIP("127.0.0.1");
    // This port is still held by oneLimit. Had the wide range been used, a free port would have
    // been found; the failure shows that only the fixed one was tried.
    fixed.SetPort(oneLimit.Port());
    fixed.SetClientPortMin(1);
    fixed.SetClientPortMax(65535);
    fixed.OpenSocket();
    EXPECT_THROW(fixed.BindSocket(), EIdCouldNotBindSocket);
}

TEST_F(SocketHandleTest, BindingsStartWithTheDefaultPortAndCopyAddresses) {
    TIdSocketHandles bindings;
    bindings.SetBindingDefaultPort(8093);
    TIdSocketHandle& first = bindings.AddBinding();
    EXPECT_EQ(first.Port(), 8093);
    EXPECT_EQ(first.IP(), "");
    first.SetIP("127.0.0.1");
    first.SetClientPortMin(10);
    TIdSocketHandles copy;
    copy.Assign(bindings);
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy.Items(0).IP(), "127.0.0.1");
    EXPECT_EQ(copy.Items(0).Port(), 8093);
    // Assign carries over address and port but not the port range: the 10 set on the original
    // stays behind.
    EXPECT_EQ(copy.Items(0).ClientPortMin(), 0);
    bindings.SetBindingDefaultPort(9000);
    EXPECT_EQ(bindings.AddBinding().Port(), 9000);
    // The default is copied when a binding is added, so a later change leaves earlier ones alone.
    // The reference is also still used after a second add, so adding must not move existing
    // bindings.
    EXPECT_EQ(first.Port(), 8093);
}

TEST_F(SocketHandleTest, EachAcceptedConnectionGetsItsOwnHandler) {
    listen(listener);
    // Both clients connect before anything is accepted and wait in the listener's backlog.
    LoopbackClient a(listener.Port());
    LoopbackClient b(listener.Port());
    std::atomic<bool> stop{false};
    const StopQuery isStopped = [&] { return stop.load(); };
    auto first = serverIO.AcceptConnection(listener, isStopped);
    auto second = serverIO.AcceptConnection(listener, isStopped);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    auto* s1 = dynamic_cast<TIdIOHandlerSocket*>(first.get());
    auto* s2 = dynamic_cast<TIdIOHandlerSocket*>(second.get());
    ASSERT_TRUE(s1 && s2);
    EXPECT_NE(s1->SocketBinding(), s2->SocketBinding());
    EXPECT_NE(s1->SocketBinding()->OSHandle(), s2->SocketBinding()->OSHandle());
    EXPECT_TRUE(s1->IOActive());

    // After the shutdown, receive and send must raise EIdClosedSocket instead of returning a
    // count.
    s1->ShutIO();
    EXPECT_FALSE(s1->IOActive());
    char byte = 0;
    try {
        s1->ReceiveBytes(&byte, 1);
        FAIL() << "no error raised";
    } catch (const EIdClosedSocket& e) {
        EXPECT_EQ(e.Message(), "Disconnected.");
    }
    EXPECT_THROW(s1->SendBytes(&byte, 1), EIdClosedSocket);
}

// Runs AcceptConnection on its own thread and tells when it has returned.
struct AcceptThread {
    AcceptThread(TIdServerIOHandlerSocket& io, TIdSocketHandle& listener, StopQuery isStopped)
        : thread([&io, &listener, this, stop = std::move(isStopped)] {
              try {
                  result = io.AcceptConnection(listener, stop);
              } catch (...) {
                  // Caught here because an exception leaving a thread's function would end the
                  // program.
                  raised = true;
              }
              // Set last: once a test sees done as true, result and raised are written and can be
              // read without a lock.
              done = true;
          }) {}
    // The join waits for the accept to return, so the test must have stopped or released the
    // listener before this object goes.
    ~AcceptThread() { thread.join(); }
    std::unique_ptr<TIdIOHandler> result;
    std::atomic<bool> done{false};
    bool raised = false;
    // Declared last so that the other members are initialised before the thread starts writing to
    // them.
    std::thread thread;
};

TEST_F(SocketHandleTest, AStoppedListenerReturnsNoneWithoutAccepting) {
    listen(listener);
    std::atomic<bool> stop{false};
    // The query reads stop from the accept thread, so stop is atomic and declared before waiter,
    // whose destructor joins first.
    AcceptThread waiter(serverIO, listener, [&] { return stop.load(); });
    EXPECT_FALSE(waitUntil([&] { return waiter.done.load(); }, 150ms));
    stop = true;
    ASSERT_TRUE(waitUntil([&] { return waiter.done.load(); }, 5s));
    EXPECT_EQ(waiter.result, nullptr);
    EXPECT_FALSE(waiter.raised);
}

TEST_F(SocketHandleTest, ReleasingTheListenerWakesABlockedAcceptAtOnce) {
    listen(listener);
    // No stop query: the accept blocks until the listening socket goes.
    AcceptThread waiter(serverIO, listener, StopQuery{});
    EXPECT_FALSE(waitUntil([&] { return waiter.done.load(); }, 100ms));
    // Releases the socket while the other thread is blocked on it; the accept must end with no
    // handler and no exception.
    listener.ReleaseSocket();
    ASSERT_TRUE(waitUntil([&] { return waiter.done.load(); }, 5s));
    EXPECT_EQ(waiter.result, nullptr);
    EXPECT_FALSE(waiter.raised);
}

TEST_F(SocketHandleTest, ReleasingTheListenerWakesAWaitingListenerAndAPendingConnectionIsNotAccepted) {
    listen(listener);
    {
        // The query never asks to stop, so only the release below can end this wait.
        AcceptThread waiter(serverIO, listener, [] { return false; });
        EXPECT_FALSE(waitUntil([&] { return waiter.done.load(); }, 100ms));
        listener.ReleaseSocket();
        ASSERT_TRUE(waitUntil([&] { return waiter.done.load(); }, 5s));
        EXPECT_EQ(waiter.result, nullptr);
        EXPECT_FALSE(waiter.raised);
    }
    // A connection pending on a released listener is not taken.
    TIdSocketHandle again;
    listen(again);
    LoopbackClient client(again.Port());
    // The client is already in the backlog, yet both forms of accept, without and with a stop
    // query, must return none.
    again.ReleaseSocket();
    EXPECT_EQ(serverIO.AcceptConnection(again, StopQuery{}), nullptr);
    EXPECT_EQ(serverIO.AcceptConnection(again, [] { return false; }), nullptr);
}

}  // namespace
}  // namespace tarvex
