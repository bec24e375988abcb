// The connection over loopback sockets where POSIX alone allows the case: a file cut
// short while it is sent (Windows keeps writers out of an open file), descriptors
// numbered above 1024 (resource limits) and signals.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "connection/IdIOHandlerSocket.h"
#include "connection/tests/LoopbackConnection.h"
#include "errors/IdException.h"
#include "stack/IdStack.h"
#include "test_support/TempFolder.h"
#include "test_support/WaitUntil.h"
#include "text/Streams.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackConnection;
using testing::randomBytes;
using testing::Worker;

// The stream still believes in 200000 bytes while the file holds 70000. The send must deliver the
// 70000 that exist and then raise EIdNoDataToRead, neither waiting for the other 130000 nor
// returning as if the body were complete.
TEST_F(LoopbackConnection, AFileCutShortWhileSentEndsWithNoDataToRead) {
    const TempFolder folder;
    const std::string bytes = randomBytes(200000);
    const std::string path = folder.writeFile("shrinks.bin", bytes).string();
    TFileStream file(path);  // its size, 200000, is the one the open found
    // The cut falls between the open and the start of the writer, so the outcome does not depend
    // on how the two threads are timed.
    ASSERT_EQ(::truncate(path.c_str(), 70000), 0);
    Worker writer([&] { connection.WriteFromStream(file, true, false, 0); });
    EXPECT_EQ(client->receiveExactly(70000), bytes.substr(0, 70000));
    ASSERT_TRUE(waitUntil([&] { return writer.done.load(); }, 5s));
    ASSERT_TRUE(writer.error);
    EXPECT_THROW(std::rethrow_exception(writer.error), EIdNoDataToRead);
}

// A thread that serves connections holds the broken-pipe signal back once for its life:
// files it sends change no mask, and the signal a send to a gone peer raised is taken away.
TEST_F(LoopbackConnection, AThreadHoldingTheBrokenPipeSignalForLifeIsLeftWithNoneRaised) {
    const TempFolder folder;
    const std::string bytes = randomBytes(100000);
    const std::string path = folder.writeFile("page.bin", bytes).string();
    std::atomic<bool> sent{false};
    bool heldAfter = false;
    bool pendingAfter = true;
    Worker writer([&] {
        HoldSendFileSignalForThread();
        TFileStream file(path);
        connection.WriteFromStream(file, true, false, 0);
        sent = true;
        try {
            // Blocks once the client stops reading, fails once it is gone.
            for (int i = 0; i < 256; ++i) {
                TFileStream again(path);
                connection.WriteFromStream(again, true, false, 0);
            }
        } catch (const EIdException&) {
        }
        sigset_t mask;
        sigset_t pending;
        ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        ::sigpending(&pending);
        heldAfter = sigismember(&mask, SIGPIPE) == 1;
        pendingAfter = sigismember(&pending, SIGPIPE) == 1;
    });
    EXPECT_EQ(client->receiveExactly(bytes.size()), bytes);
    ASSERT_TRUE(waitUntil([&] { return sent.load(); }, 5s));
    client.reset();
    ASSERT_TRUE(waitUntil([&] { return writer.done.load(); }, 10s));
    EXPECT_FALSE(writer.error);
    EXPECT_TRUE(heldAfter) << "the thread's hold ended with the answers";
    EXPECT_FALSE(pendingAfter) << "a raised broken-pipe signal was left pending";
}

// A receive bounded by a time-out is not restarted by the system after a signal handler
// (or a debugger's stop, as strace attaching makes): the line still comes.
TEST_F(LoopbackConnection, ASignalDuringAReceiveWithATimeLimitDoesNotEndIt) {
    struct sigaction action {};
    action.sa_handler = [](int) {};  // no SA_RESTART
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
    std::atomic<bool> started{false};
    pthread_t reader{};
    std::string line;
    {
        Worker worker([&] {
            reader = pthread_self();
            started = true;
            line = connection.ReadLine("\n", 10000);
        });
        ASSERT_TRUE(waitUntil([&] { return started.load(); }, 5s));
        std::this_thread::sleep_for(100ms);  // into the receive
        pthread_kill(reader, SIGUSR1);
        std::this_thread::sleep_for(50ms);
        client->send("hello\r\n");
        EXPECT_TRUE(waitUntil([&] { return worker.done.load(); }, 5s));
        if (worker.error) {
            ADD_FAILURE() << "the receive ended with an error";
        }
    }
    sigaction(SIGUSR1, &before, nullptr);
    EXPECT_EQ(line, "hello");
}

// Holds descriptors until the next one is numbered above 1024.
struct HighDescriptors {
    HighDescriptors() {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        if (limit.rlim_cur < 1400) {
            // A process may raise its soft limit only as far as the hard limit, hence the smaller
            // of the two.
            limit.rlim_cur = std::min<rlim_t>(1400, limit.rlim_max);
            setrlimit(RLIMIT_NOFILE, &limit);
            // The limit is read again because setrlimit may have failed; usable rests on the value
            // in force.
            getrlimit(RLIMIT_NOFILE, &limit);
        }
        usable = limit.rlim_cur >= 1400;
        while (usable) {
            // open returns the lowest free number, so holding every result pushes later
            // descriptors upwards.
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                usable = false;
                break;
            }
            held.push_back(fd);
            // Stopping just above 1030 leaves free numbers below the limit of 1400 for the sockets
            // of the test.
            if (fd > 1030) break;
        }
    }
    ~HighDescriptors() {
        for (const int fd : held) ::close(fd);
    }
    bool usable = false;
    std::vector<int> held;
};

TEST(ManyDescriptors, AServerWithMoreThan1024OpenDescriptorsKeepsWorking) {
    // Declared first and so destroyed last: the low numbers stay taken while every socket below is
    // opened and used.
    HighDescriptors high;
    if (!high.usable) GTEST_SKIP() << "the descriptor limit cannot be raised above 1400";
    TIdServerIOHandlerSocket serverIO;
    TIdSocketHandle listener;
    listener.SetIP("127.0.0.1");
    listener.OpenSocket();
    listener.BindSocket();
    listener.ListenOn(15);
    EXPECT_GT(listener.OSHandle(), 1024u);

    LoopbackClient client(listener.Port());
    auto handler = serverIO.AcceptConnection(listener, [] { return false; });
    ASSERT_NE(handler, nullptr);
    // The handler is looked at before it is moved into the connection further down.
    auto* socketHandler = dynamic_cast<TIdIOHandlerSocket*>(handler.get());
    ASSERT_NE(socketHandler, nullptr);
    EXPECT_GT(socketHandler->SocketBinding()->OSHandle(), 1024u);

    TIdTCPConnection connection;
    connection.SetReadTimeout(5000);
    connection.SetIOHandler(std::move(handler));
    client.sendByteByByte("hello\r\n");
    EXPECT_EQ(connection.ReadLine(), "hello");
    connection.WriteLine("world");
    EXPECT_EQ(client.receiveExactly(7), "world\r\n");
    // The one client has been accepted, so a poll with no wait must find the listener idle, even
    // with a descriptor number above 1024.
    EXPECT_FALSE(listener.WaitReadable(0));
}

}  // namespace
}  // namespace tarvex
