#include "launcher/RunningBook.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "connection/IdSocketHandle.h"
#include "stack/IdStack.h"
#include "test_support/TempFolder.h"

namespace tarvex {
namespace {

// A second start finds the running program by its file: every spelling of the path that
// leads to that file counts, another file does not, whatever it holds.
TEST(RunningBookTest, TheSameProgramIsTheSameFileHoweverItsPathIsSpelt) {
    TempFolder folder;
    const std::string program = folder.writeFile("book/autorun", "program").string();
    const std::string copy = folder.writeFile("other/autorun", "program").string();
    std::filesystem::create_hard_link(program, folder.folder() + "hard-link");
    std::filesystem::create_symlink(program, folder.folder() + "symbolic-link");
    std::filesystem::create_directory_symlink(folder.folder() + "book", folder.folder() + "disc");
    struct Row {
        std::string path;
        bool same;
    };
    const Row rows[] = {
        {program, true},
        {folder.folder() + "book/./autorun", true},
        {folder.folder() + "other/../book//autorun", true},
        {folder.folder() + "hard-link", true},
        {folder.folder() + "symbolic-link", true},
        {folder.folder() + "disc/autorun", true},
        {copy, false},
        {folder.folder() + "book", false},
        {folder.folder() + "book/missing", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IsSameFile(row.path, program), row.same) << row.path;
        EXPECT_EQ(IsSameFile(program, row.path), row.same) << row.path;
    }
    EXPECT_FALSE(IsSameFile(folder.folder() + "missing", folder.folder() + "missing"));
}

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
