// Server cases that need POSIX: socket options as BSD sockets set them, and a process
// that runs out of descriptors (resource limits).
#include "server/IdTCPServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "connection/IdIOHandlerSocket.h"
#include "server/tests/ServerTest.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;
using testing::echoLine;
using testing::ServerTest;

int socketOption(SocketFd handle, int level, int option) {
    int value = -1;
    socklen_t length = sizeof value;
    if (::getsockopt(static_cast<int>(handle), level, option, &value, &length) != 0) {
        return -1;
    }
    return value;
}

TEST_F(ServerTest, ReuseSocketDecidesTheReuseAddressOption) {
    struct Row {
        TIdReuseSocket reuse;
        bool set;
    };
    // On POSIX systems the platform's choice sets it, so a restarted program
    // can listen again while connections of its last run wait out their close.
    const Row rows[] = {
        {TIdReuseSocket::rsTrue, true},
        {TIdReuseSocket::rsOSDependent, true},
        {TIdReuseSocket::rsFalse, false},
    };
    for (const Row& row : rows) {
        TIdTCPServer probe;
        probe.SetReuseSocket(row.reuse);
        TIdSocketHandle& binding = probe.Bindings().AddBinding();
        binding.SetIP("127.0.0.1");
        binding.SetPort(0);
        probe.SetActive(true);
        EXPECT_EQ(socketOption(binding.OSHandle(), SOL_SOCKET, SO_REUSEADDR) != 0, row.set)
            << "reuse " << static_cast<int>(row.reuse);
        probe.SetActive(false);
    }
}

TEST_F(ServerTest, AcceptedSocketsSendWithoutDelay) {
    auto& noDelay = loopback.keep<std::atomic<int>>(-1);
    server.OnConnect = [&](TIdPeerThread& thread) {
        TIdIOHandlerSocket* handler = thread.PeerConnection()->SocketIOHandler();
        noDelay = socketOption(handler->SocketBinding()->OSHandle(), IPPROTO_TCP, TCP_NODELAY);
    };
    server.OnExecute = echoLine;
    const int port = start();
    LoopbackClient client(port);
    client.send("x\n");
    EXPECT_EQ(client.receiveUntil("\r\n"), "x\r\n");
    EXPECT_EQ(noDelay.load() != 0, true);
    EXPECT_NE(noDelay.load(), -1);
}

// With no descriptor left, a pending connection makes every accept fail at once. The
// listener pauses after each such failure instead of retrying in a tight loop, goes
// on once descriptors are free again, and a stop still ends its pause at once.
TEST_F(ServerTest, TheListenerPausesWhileDescriptorsRunOut) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' run time needs free descriptors of its own";
#endif
    EXPECT_TRUE(IsLackOfResources(10024));
    EXPECT_TRUE(IsLackOfResources(10055));
    EXPECT_FALSE(IsLackOfResources(10054));
    server.OnExecute = echoLine;
    const int port = start();
    // The client's socket exists before the descriptors run out; only the server's
    // accept then lacks one.
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 256);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) {
        taken.push_back(fd);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // The failures of half a second: a few with the pause, thousands without it.
    std::this_thread::sleep_for(500ms);
    const std::size_t failures = events.listenFailureList().size();
    for (const int fd : taken) {
        ::close(fd);
    }
    setrlimit(RLIMIT_NOFILE, &old);
    ASSERT_TRUE(connected);
    EXPECT_GE(failures, 1u);
    EXPECT_LE(failures, 20u);
    EXPECT_EQ(events.listenFailureList().front(), "Socket Error # 10024\r\nToo many open files.");

    // Descriptors are back: the waiting connection is served.
    ASSERT_EQ(::send(client, "hello\n", 6, MSG_NOSIGNAL), 6);
    char answer[16] = {};
    timeval wait{10, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    EXPECT_EQ(::recv(client, answer, sizeof answer, 0), 7);
    EXPECT_EQ(std::string(answer), "hello\r\n");
    ::close(client);
}

}  // namespace
}  // namespace tarvex
