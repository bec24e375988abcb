#include "launcher/RunningBook.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "connection/IdSocketHandle.h"
#include "stack/IdStack.h"

namespace tarvex {
namespace {

// A program that holds the port and never accepts: once its queue is full, Linux drops
// every further handshake. The probe still ends within its time, answering "not this book".
TEST(RunningBookTest, AListenerWithAFullQueueIsNotWaitedForPastTheProbesTime) {
    AcquireSocketStack();
    {
        TIdSocketHandle listener;
        listener.SetIP("127.0.0.1");
        listener.OpenSocket();
        listener.BindSocket();
        listener.ListenOn(0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(listener.Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<int> waiting;
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ASSERT_GE(fd, 0);
            (void)::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            waiting.push_back(fd);
        }
        const auto began = std::chrono::steady_clock::now();
        EXPECT_FALSE(ServesThisBook(listener.Port(), "/ecatalog5.html", "\"1-2-3\"", 500));
        // Without a bound the connect retries its handshake for about two minutes.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
        for (const int fd : waiting) ::close(fd);
    }
    ReleaseSocketStack();
}

}  // namespace
}  // namespace tarvex
