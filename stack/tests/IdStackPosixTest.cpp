// The stack over BSD sockets: errno numbers, names, addresses and waits as POSIX gives them.
#include "stack/IdStackPosix.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "errors/IdException.h"

namespace tarvex {
namespace {

// Several errno values share one number (EMFILE and ENFILE give 10024, ESHUTDOWN and EPIPE 10058,
// ENOENT and EIO 10107), so the mapping cannot be turned back into an errno.
TEST(StackPosix, ErrnoValuesMapToWindowsSocketsNumbers) {
    const struct {
        int errnoValue;
        std::int32_t winsock;
    } rows[] = {
        {EINTR, 10004},         {EBADF, 10038},        {EACCES, 10013},        {EFAULT, 10014},
        {EINVAL, 10022},        {EMFILE, 10024},       {ENFILE, 10024},        {EWOULDBLOCK, 10035},
        {EAGAIN, 10035},        {EINPROGRESS, 10036},  {EALREADY, 10037},      {ENOTSOCK, 10038},
        {EDESTADDRREQ, 10039},  {EMSGSIZE, 10040},     {EPROTOTYPE, 10041},    {ENOPROTOOPT, 10042},
        {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045}, {EPFNOSUPPORT, 10046},
        {EAFNOSUPPORT, 10047},  {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},
        {ENETUNREACH, 10051},   {ENETRESET, 10052},    {ECONNABORTED, 10053},  {ECONNRESET, 10054},
        {ENOBUFS, 10055},       {EISCONN, 10056},      {ENOTCONN, 10057},      {ESHUTDOWN, 10058},
        {EPIPE, 10058},         {ETOOMANYREFS, 10059}, {ETIMEDOUT, 10060},     {ECONNREFUSED, 10061},
        {ELOOP, 10062},         {ENAMETOOLONG, 10063}, {EHOSTDOWN, 10064},     {EHOSTUNREACH, 10065},
        {ENOTEMPTY, 10066},     {ENOENT, 10107},       {EIO, 10107},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(detail::winsockErrorFromErrno(row.errnoValue), row.winsock) << "errno " << row.errnoValue;
    }
    // Resolver failures have a number space of their own that overlaps errno. In glibc TRY_AGAIN
    // and ENOENT are both 2, yet one must give 11002 and the other 10107, hence a separate
    // function.
    EXPECT_EQ(detail::winsockErrorFromHostError(HOST_NOT_FOUND), 11001);
    EXPECT_EQ(detail::winsockErrorFromHostError(TRY_AGAIN), 11002);
}

TEST(StackPosix, SocketErrorTextAnswersHostNotFoundAndFallsBackToTheTable) {
    TIdStackPosix stack;
    EXPECT_EQ(stack.SocketErrorText(11001), "Socket Error # 11001\r\nHost not found.");
    EXPECT_EQ(stack.SocketErrorText(10054), "Socket Error # 10054\r\nConnection reset by peer.");
    // A number without a table text still gets the prefix and the line break; only the description
    // stays empty.
    EXPECT_EQ(stack.SocketErrorText(12345), "Socket Error # 12345\r\n");
}

// A part above 255 wraps instead of raising: 300 - 256 = 44. A wrong number of parts or a part
// that is no number raises EConvertError.
TEST(StackPosix, AddressTextBothWays) {
    TIdStackPosix stack;
    EXPECT_EQ(stack.AddressToText(Ipv4Address{127, 0, 0, 1}), "127.0.0.1");
    EXPECT_EQ(stack.AddressToText(Ipv4Address{255, 0, 10, 200}), "255.0.10.200");
    EXPECT_EQ(stack.TextToAddress("10.0.0.1"), (Ipv4Address{10, 0, 0, 1}));
    // Only the low 8 bits are kept.
    EXPECT_EQ(stack.TextToAddress("300.1.2.3"), (Ipv4Address{44, 1, 2, 3}));
    EXPECT_THROW(static_cast<void>(stack.TextToAddress("1.2.3")), EConvertError);
    EXPECT_THROW(static_cast<void>(stack.TextToAddress("a.b.c.d")), EConvertError);
}

// The text check is stricter on range than TextToAddress: it refuses 256, while the conversion
// accepts 300. A leading blank is let through.
TEST(StackPosix, IsIPv4TextAndLookupHost) {
    const struct {
        const char* text;
        bool valid;
    } rows[] = {
        {"127.0.0.1", true}, {"0.0.0.0", true},    {"255.255.255.255", true}, {"1.2.3.256", false},
        {"1.2.3.4.5", false}, {"1.2.3", false},    {"a.b.c.d", false},        {"", false},
        {"1.2.3.-1", false}, {" 1.2.3.4", true},
    };
    for (const auto& row : rows) EXPECT_EQ(TIdStack::IsIPv4Text(row.text), row.valid) << "text: " << row.text;

    TIdStackPosix stack;
    // The mixed case shows that the name's case does not matter. The answer depends on the machine
    // resolving localhost to the IPv4 loopback address.
    EXPECT_EQ(stack.LookupHost("LocalHost"), "127.0.0.1");
    EXPECT_EQ(stack.LookupHost("10.0.0.1"), "10.0.0.1");
    EXPECT_EQ(stack.StackHostByName("localhost"), "127.0.0.1");
}

TEST(StackPosix, ServiceByNameTakesNamesThenNumbers) {
    TIdStackPosix stack;
    EXPECT_EQ(stack.StackServiceByName("80"), 80);
    // This needs the system's services database to list http; the numeric text before it does not.
    EXPECT_EQ(stack.StackServiceByName("http"), 80);
    try {
        static_cast<void>(stack.StackServiceByName("no-such-service"));
        FAIL() << "no error raised";
    } catch (const EIdInvalidServiceName& e) {
        EXPECT_EQ(e.Message(), "no-such-service is not a valid service.");
    }
    const TStringList names = stack.StackServiceByPort(80);
    // Stops the test here if the list is empty, so that names[0] is not read out of range.
    ASSERT_GE(names.Count(), 1);
    EXPECT_EQ(names[0], "http");
    // Whether port 1 has a name depends on the machine, so this asks only that the query returns
    // without raising.
    EXPECT_EQ(stack.StackServiceByPort(1).Count() >= 0, true);
}

// A bound, listening socket on 127.0.0.1 with the port the system chose.
struct Listener {
    // Port 0 lets the system pick a free port, which is then read back from the bound socket, so
    // tests do not collide on a fixed number. The checks are EXPECT because gtest's ASSERT macros
    // return from the function and cannot be used in a constructor.
    explicit Listener(TIdStack& s) : stack(s) {
        handle = stack.NewSocketHandle(kSockStream, 0);
        EXPECT_EQ(stack.StackBind(handle, kAfInet, "127.0.0.1", 0), 0);
        EXPECT_EQ(stack.StackListen(handle, 15), 0);
        port = stack.StackGetSockName(handle).port;
    }
    ~Listener() { stack.StackCloseSocket(handle); }
    // The destructor closes the handle through this reference, so a test must declare its stack
    // before its Listener.
    TIdStack& stack;
    SocketFd handle = SocketFailure;
    int port = 0;
};

// One thread plays both ends of a loopback connection: bind, refused bind, connect, accept, names,
// options, data, and last the calls on an invalid handle.
TEST(StackPosix, BindAcceptAndNames) {
    TIdStackPosix stack;
    const SocketFd any = stack.NewSocketHandle(kSockStream, 0);
    // Empty address text binds to any address, which the name query reports as 0.0.0.0.
    ASSERT_EQ(stack.StackBind(any, kAfInet, "", 0), 0);
    EXPECT_EQ(stack.StackGetSockName(any).ip, "0.0.0.0");
    stack.StackCloseSocket(any);

    Listener listener(stack);
    ASSERT_GT(listener.port, 0);
    // A second bind to the same address and port is refused with 10048.
    const SocketFd second = stack.NewSocketHandle(kSockStream, 0);
    EXPECT_EQ(stack.StackBind(second, kAfInet, "127.0.0.1", listener.port), -1);
    EXPECT_EQ(stack.StackLastError(), 10048);
    // CheckSocketResult reads the last error itself, so the failed bind's number must still be in
    // place: no other socket call may come between.
    EXPECT_TRUE(stack.CheckSocketResult(-1, {10048}));
    stack.StackCloseSocket(second);

    const SocketFd client = stack.NewSocketHandle(kSockStream, 0);
    // The system completes the handshake into the listen queue, so connect returns before accept
    // is called and no second thread is needed.
    ASSERT_EQ(stack.StackConnect(client, kAfInet, "127.0.0.1", listener.port), 0);
    const AcceptedSocket accepted = stack.StackAccept(listener.handle);
    ASSERT_NE(accepted.handle, SocketFailure);
    EXPECT_EQ(accepted.ip, "127.0.0.1");
    // The client was never bound, so the system chose its port on connecting; both ends must name
    // the same one.
    EXPECT_EQ(accepted.port, stack.StackGetSockName(client).port);
    const SocketAddress peer = stack.StackGetPeerName(accepted.handle);
    EXPECT_EQ(peer.family, kAfInet);
    EXPECT_EQ(peer.port, accepted.port);

    const std::int32_t one = 1;
    EXPECT_EQ(stack.StackSetSockOpt(accepted.handle, kIpProtoTcp, kTcpNoDelay, &one, sizeof one), 0);
    std::int32_t value = 0;
    std::int32_t length = sizeof value;
    EXPECT_EQ(stack.StackGetSockOpt(accepted.handle, kIpProtoTcp, kTcpNoDelay, &value, length), 0);
    // A switched-on option may be reported as a non-zero value other than 1.
    EXPECT_NE(value, 0);
    EXPECT_EQ(stack.StackSetSockOpt(accepted.handle, 12345, 1, &one, sizeof one), -1);
    EXPECT_EQ(stack.StackLastError(), 10042);

    EXPECT_EQ(stack.StackSend(client, "ping", 4, 0), 4);
    char buffer[8] = {};
    // A receive returns what has arrived, 4 bytes here, and does not wait to fill all 8.
    EXPECT_EQ(stack.StackRecv(accepted.handle, buffer, sizeof buffer, 0), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    stack.StackShutdown(client, kShutdownSend);
    // Once the client has shut down its sending side and the data is read, 0 marks the end of the
    // stream.
    EXPECT_EQ(stack.StackRecv(accepted.handle, buffer, sizeof buffer, 0), 0);
    stack.StackCloseSocket(client);
    stack.StackCloseSocket(accepted.handle);

    // Name queries raise; raw calls report the closed number as not a socket.
    EXPECT_THROW(static_cast<void>(stack.StackGetPeerName(SocketFailure)), EIdSocketError);
    EXPECT_EQ(stack.StackRecv(SocketFailure, buffer, 1, 0), -1);
    EXPECT_EQ(stack.StackLastError(), 10038);
}

// By default, writing to a connection closed by the peer raises SIGPIPE, which ends the process.
// Reaching the checks after the loop shows that the failure arrives as a result instead.
TEST(StackPosix, SendToAPeerThatHasGoneFailsWithoutKillingTheProcess) {
    TIdStackPosix stack;
    Listener listener(stack);
    const SocketFd client = stack.NewSocketHandle(kSockStream, 0);
    ASSERT_EQ(stack.StackConnect(client, kAfInet, "127.0.0.1", listener.port), 0);
    const AcceptedSocket accepted = stack.StackAccept(listener.handle);
    ASSERT_NE(accepted.handle, SocketFailure);
    stack.StackCloseSocket(accepted.handle);

    const std::string block(65536, 'x');
    std::int32_t result = 0;
    // The first sends can succeed, because they only fill the local buffer before the peer's reset
    // is noticed. The loop therefore repeats until one fails, with a bound of 1000 blocks.
    for (int i = 0; i < 1000 && result >= 0; ++i) {
        result = stack.StackSend(client, block.data(), static_cast<std::int32_t>(block.size()), 0);
    }
    EXPECT_EQ(result, -1);
    const std::int32_t error = stack.StackLastError();
    // Timing decides which error comes first: EPIPE gives 10058, ECONNRESET 10054 and ECONNABORTED
    // 10053.
    EXPECT_TRUE(error == 10058 || error == 10054 || error == 10053) << error;
    stack.StackCloseSocket(client);
}

// A lapsed receive time-out ends an idle receive and leaves the socket as it was.
TEST(StackPosix, AReceiveTimeOutEndsAnIdleReceiveAndTheSocketStaysUsable) {
    TIdStackPosix stack;
    EXPECT_TRUE(stack.StackCanTimeRecv());
    Listener listener(stack);
    const SocketFd client = stack.NewSocketHandle(kSockStream, 0);
    ASSERT_EQ(stack.StackConnect(client, kAfInet, "127.0.0.1", listener.port), 0);
    const AcceptedSocket accepted = stack.StackAccept(listener.handle);
    ASSERT_NE(accepted.handle, SocketFailure);
    const std::int32_t ms = 50;
    ASSERT_EQ(stack.StackSetSockOpt(accepted.handle, kSolSocket, kSoRcvTimeo, &ms, sizeof ms), 0);
    char buffer[8] = {};
    EXPECT_EQ(stack.StackRecv(accepted.handle, buffer, sizeof buffer, 0), -1);
    EXPECT_EQ(stack.StackLastError(), kWsaEWouldBlock);
    EXPECT_EQ(stack.StackSend(client, "ok", 2, 0), 2);
    EXPECT_EQ(stack.StackRecv(accepted.handle, buffer, sizeof buffer, 0), 2);
    EXPECT_EQ(std::string(buffer, 2), "ok");
    // The count is a 32-bit number of milliseconds.
    EXPECT_EQ(stack.StackSetSockOpt(accepted.handle, kSolSocket, kSoRcvTimeo, &ms, 2), -1);
    EXPECT_EQ(stack.StackLastError(), kWsaEFault);
    stack.StackCloseSocket(client);
    stack.StackCloseSocket(accepted.handle);
}

TEST(StackSelect, ListsOverTheLimitRaiseBeforeWaiting) {
    TIdStackPosix stack;
    Listener listener(stack);
    std::vector<SocketFd> tooMany(65, listener.handle);
    // No client connects to this listener, so a wait begun without limit would hang the test. The
    // list must also come through the exception unchanged.
    EXPECT_THROW(stack.StackSelect(&tooMany, nullptr, nullptr, TimeoutInfinite), EIdStackSetSizeExceeded);
    EXPECT_EQ(tooMany.size(), 65u);
    std::vector<SocketFd> full(64, listener.handle);
    // Exactly 64 handles are accepted. A timeout of 0 only polls, and as no handle has an error
    // the list comes back empty.
    EXPECT_EQ(stack.StackSelect(nullptr, nullptr, &full, 0), 0);
    EXPECT_TRUE(full.empty());
}

TEST(StackSelect, KeepsOnlyTheReadyHandles) {
    TIdStackPosix stack;
    Listener ready(stack);
    Listener idle(stack);
    const SocketFd client = stack.NewSocketHandle(kSockStream, 0);
    // The connection is left unaccepted on purpose: a pending one is what makes the listener ready
    // for reading.
    ASSERT_EQ(stack.StackConnect(client, kAfInet, "127.0.0.1", ready.port), 0);

    std::vector<SocketFd> reads{idle.handle, ready.handle};
    std::vector<SocketFd> writes{client};
    // Waits without limit until something is ready (here at once).
    EXPECT_EQ(stack.StackSelect(&reads, &writes, nullptr, TimeoutInfinite), 2);
    EXPECT_EQ(reads, std::vector<SocketFd>{ready.handle});
    EXPECT_EQ(writes, std::vector<SocketFd>{client});

    std::vector<SocketFd> nothing{idle.handle};
    // A timeout returns 0 and empties the list, so a caller must fill its lists again before the
    // next wait.
    EXPECT_EQ(stack.StackSelect(&nothing, nullptr, nullptr, 20), 0);
    EXPECT_TRUE(nothing.empty());

    // An invalid handle fails the select as "not a socket", without waiting.
    std::vector<SocketFd> invalid{SocketFailure};
    EXPECT_EQ(stack.StackSelect(&invalid, nullptr, nullptr, TimeoutInfinite), -1);
    EXPECT_EQ(stack.StackLastError(), 10038);
    stack.StackCloseSocket(client);
}

}  // namespace
}  // namespace tarvex
