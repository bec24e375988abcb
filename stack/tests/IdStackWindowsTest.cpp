#include "stack/IdStackWindows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "errors/IdException.h"
#include "stack/IdWinSock2.h"
#include "stack/WinSockEntries.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;

// A listening socket on 127.0.0.1 at a port the system chooses.
struct Listener {
    // Uses EXPECT rather than ASSERT because a fatal assertion returns from the function, which a
    // constructor does not allow.
    explicit Listener(TIdStack& stack) : stack_(stack) {
        handle = stack.NewSocketHandle(kSockStream, 0);
        EXPECT_EQ(stack.StackBind(handle, kAfInet, "127.0.0.1", 0), 0);
        EXPECT_EQ(stack.StackListen(handle, 15), 0);
        // Binding to port 0 lets the system choose, so the real port has to be read back from the
        // socket.
        port = stack.StackGetSockName(handle).port;
    }
    // Closes through the stack, which must therefore be declared before the listener and outlive
    // it.
    ~Listener() { stack_.StackCloseSocket(handle); }
    TIdStack& stack_;
    SocketFd handle = SocketFailure;
    int port = 0;
};

TEST(WinsockBinding, EntriesRaiseUntilTheLibraryIsStartedAndStartOnlyOnce) {
    ShutdownSocketLibrary();  // whatever an earlier test started
    try {
        // An entry that is not bound yet throws from its stub and names the function that was
        // called.
        static_cast<void>(winsock::WSAGetLastError());
        FAIL() << "no error raised";
    } catch (const EIdWS2StubError& e) {
        EXPECT_EQ(e.SystemErrorCode(), 10093);
        EXPECT_EQ(e.ErrorTitle(), "Error on call Winsock2 library function WSAGetLastError");
        EXPECT_EQ(e.Message(), e.ErrorTitle() + ": " + e.SystemErrorText());
    }
    WSADATA data{};
    ASSERT_EQ(StartWinsock(kWinsockVersion, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0202);
    // A zeroed second structure shows whether the library's start-up ran again, as that would fill
    // in wVersion.
    WSADATA untouched{};
    EXPECT_EQ(StartWinsock(kWinsockVersion, &untouched), 0);
    EXPECT_EQ(untouched.wVersion, 0);  // the start-up was not called again
    // Network order puts the high byte first, so on this little-endian system the bytes of 0x1234
    // change places.
    EXPECT_EQ(winsock::htons(0x1234), 0x3412);
    // Unloading puts every entry back on its stub.
    UnloadWinsock();
    EXPECT_THROW(static_cast<void>(winsock::htons(1)), EIdWS2StubError);
    UnloadWinsock();  // a second unload finds nothing
}

TEST(WinsockBinding, MissingLibraryGivesTheLoadErrorAndLeavesTheStubs) {
    // Without this, a library loaded by an earlier test would still be in use and the name set
    // below would not be tried.
    ShutdownSocketLibrary();
    detail::SetWinsockLibraryName("NO_SUCH_WS2.DLL");
    try {
        // The constructor loads the library, so the failure appears here and no stack object comes
        // into being.
        TIdStackWindows stack;
        FAIL() << "no error raised";
    } catch (const EIdWS2StubError& e) {
        EXPECT_EQ(e.ErrorTitle(), "Error on loading Winsock2 library (NO_SUCH_WS2.DLL)");
        EXPECT_EQ(e.SystemErrorCode(), 126);  // module not found
        EXPECT_FALSE(e.SystemErrorText().empty());
    }
    // The name is shared by the whole process and must be put back, or later stacks would fail to
    // load as well.
    detail::SetWinsockLibraryName(nullptr);
    EXPECT_THROW(static_cast<void>(winsock::WSAGetLastError()), EIdWS2StubError);
    TIdStackWindows stack;  // a later try loads the real library
    // 80 is 0x0050, and swapping its bytes gives 0x5000.
    EXPECT_EQ(stack.HostToNetShort(80), 0x5000);
}

TEST(StackWindows, ErrorNumbersAndTexts) {
    TIdStackWindows stack;
    EXPECT_EQ(stack.SocketErrorText(11001), "Socket Error # 11001\r\nHost not found.");
    EXPECT_EQ(stack.SocketErrorText(10048), "Socket Error # 10048\r\nAddress already in use.");
    Listener first(stack);
    const SocketFd second = stack.NewSocketHandle(kSockStream, 0);
    // The first listener holds this port, so the bind fails and leaves 10048 as the last error.
    EXPECT_EQ(stack.StackBind(second, kAfInet, "127.0.0.1", first.port), -1);
    // Must follow the failed bind directly, since another socket call could replace the last error
    // that is read here.
    EXPECT_TRUE(stack.CheckSocketResult(std::int32_t{-1}, {10048}));
    EXPECT_EQ(stack.LastSocketError(), 10048);
    stack.StackCloseSocket(second);
    EXPECT_EQ(stack.StackRecv(second, nullptr, 0, 0), -1);
    EXPECT_EQ(stack.StackLastError(), 10038);  // closed: not a socket
}

TEST(StackWindows, AddressesAndNames) {
    TIdStackWindows stack;
    EXPECT_EQ(stack.AddressToText(Ipv4Address{127, 0, 0, 1}), "127.0.0.1");
    EXPECT_EQ(stack.TextToAddress("10.0.0.1"), (Ipv4Address{10, 0, 0, 1}));
    // Three parts are not accepted as a short form of an address; four are needed.
    EXPECT_THROW(static_cast<void>(stack.TextToAddress("1.2.3")), EConvertError);
    // A service given as digits yields that number as the port.
    EXPECT_EQ(stack.StackServiceByName("8093"), 8093);
    EXPECT_EQ(stack.HostToNetLong(0x01020304u), 0x04030201u);
    EXPECT_EQ(stack.NetToHostLong(0x04030201u), 0x01020304u);

    Listener listener(stack);
    const SocketFd client = stack.NewSocketHandle(kSockStream, 0);
    // Succeeds before anyone accepts, because the listener's queue takes the connection; that is
    // why one thread can play both sides.
    ASSERT_EQ(stack.StackConnect(client, kAfInet, "127.0.0.1", listener.port), 0);
    const AcceptedSocket accepted = stack.StackAccept(listener.handle);
    ASSERT_NE(accepted.handle, SocketFailure);
    EXPECT_EQ(accepted.ip, "127.0.0.1");
    // The port reported for the accepted peer is the client's own local port, not the port it
    // connected to.
    EXPECT_EQ(accepted.port, stack.StackGetSockName(client).port);
    EXPECT_EQ(stack.StackGetPeerName(accepted.handle).port, accepted.port);
    EXPECT_EQ(stack.StackSend(client, "abc", 3, 0), 3);
    char buffer[8] = {};
    // Asks for 8 bytes and gets the 3 that are there: a receive does not wait to fill the buffer.
    EXPECT_EQ(stack.StackRecv(accepted.handle, buffer, sizeof buffer, 0), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    stack.StackCloseSocket(accepted.handle);
    stack.StackCloseSocket(client);
}

TEST(StackWindows, SelectSetsOfSixtyFourAndOnlyTheReadyHandles) {
    TIdStackWindows stack;
    Listener ready(stack);
    Listener idle(stack);
    // The same handle 65 times still exceeds the set, so the limit applies to the entries passed
    // in, not to distinct sockets.
    std::vector<SocketFd> tooMany(65, idle.handle);
    // The size must be checked before waiting, as this call has no time limit and nothing is
    // pending on the idle listener.
    EXPECT_THROW(stack.StackSelect(&tooMany, nullptr, nullptr, TimeoutInfinite), EIdStackSetSizeExceeded);
    std::vector<SocketFd> full(64, idle.handle);
    // A full set of 64 is accepted, and a timeout of 0 only polls; with nothing ready the list
    // comes back empty.
    EXPECT_EQ(stack.StackSelect(&full, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(full.empty());

    const SocketFd client = stack.NewSocketHandle(kSockStream, 0);
    ASSERT_EQ(stack.StackConnect(client, kAfInet, "127.0.0.1", ready.port), 0);
    std::vector<SocketFd> reads{idle.handle, ready.handle};
    std::vector<SocketFd> writes{client};
    // Counts over both lists: the waiting connection makes one listener readable and the connected
    // client is writable, so 1 + 1 = 2. The idle handle is dropped from the list.
    EXPECT_EQ(stack.StackSelect(&reads, &writes, nullptr, TimeoutInfinite), 2);
    EXPECT_EQ(reads, std::vector<SocketFd>{ready.handle});
    EXPECT_EQ(writes, std::vector<SocketFd>{client});

    // A receive is waited for with select here: a lapsed receive time-out would leave
    // the socket in an undefined state.
    EXPECT_FALSE(stack.StackCanTimeRecv());
    std::vector<SocketFd> nothing{idle.handle};
    const auto start = std::chrono::steady_clock::now();
    // A time with both whole seconds and a remainder: if the 500 ms were lost, the wait would end
    // near 1000 ms and miss the lower bound. The upper bound is wide to allow for a busy machine.
    EXPECT_EQ(stack.StackSelect(&nothing, nullptr, nullptr, 1500), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 1400ms);
    EXPECT_LT(waited, 10s);
    stack.StackCloseSocket(client);
}

// The server releases sockets that other threads are blocked on: the shutdown
// of both directions and the cancelling of pending calls must end those calls while the
// handle stays the holder's.
TEST(StackWindows, ShutdownFromAnotherThreadWakesABlockedReceiveAndAccept) {
    TIdStackWindows stack;
    Listener listener(stack);
    auto accepting = std::async(std::launch::async, [&] { return stack.StackAccept(listener.handle).handle; });
    // Gives the other thread time to block in accept, so that a waiting call is what gets ended.
    std::this_thread::sleep_for(300ms);
    stack.StackShutdown(listener.handle, kShutdownBoth);
    stack.StackCancelPending(listener.handle);
    // The bounded wait turns a call that stays blocked into a reported failure at this point.
    ASSERT_EQ(accepting.wait_for(5s), std::future_status::ready) << "accept still blocked";
    // The accept ends as a failure without a handle; the listening handle itself is still open and
    // is closed by its Listener.
    EXPECT_EQ(accepting.get(), SocketFailure);

    Listener other(stack);
    const SocketFd client = stack.NewSocketHandle(kSockStream, 0);
    ASSERT_EQ(stack.StackConnect(client, kAfInet, "127.0.0.1", other.port), 0);
    const SocketFd served = stack.StackAccept(other.handle).handle;
    ASSERT_NE(served, SocketFailure);
    auto receiving = std::async(std::launch::async, [&] {
        char byte = 0;
        return stack.StackRecv(served, &byte, 1, 0);
    });
    // Again leaves time for the receive to block; the client sends nothing, so only the calls
    // below can end it.
    std::this_thread::sleep_for(300ms);
    stack.StackShutdown(served, kShutdownBoth);
    stack.StackCancelPending(served);
    ASSERT_EQ(receiving.wait_for(5s), std::future_status::ready) << "receive still blocked";
    // Either outcome will do: 0 for an orderly end after the shutdown, or -1 for a cancelled call.
    EXPECT_LE(receiving.get(), 0);
    // Closed only after the receive has returned, so the handle is not reused while another thread
    // is still working with it.
    stack.StackCloseSocket(served);
    stack.StackCloseSocket(client);
}

}  // namespace
}  // namespace tarvex
