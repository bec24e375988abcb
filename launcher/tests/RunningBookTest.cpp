#include "launcher/RunningBook.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "connection/IdSocketHandle.h"
#include "server/IdTCPServer.h"
#include "stack/IdStack.h"
#include "text/StringList.h"
#include "test_support/LoopbackServer.h"

namespace tarvex {
namespace {

const std::string kTag = "\"1000-1700000000123456789-42\"";

// A holder of the port that reads each request head and answers it with the bytes given.
class AnsweringHolder {
public:
    AnsweringHolder() {
        loopback_.server.OnExecute = [this](TIdPeerThread& thread) {
            TIdTCPServerConnection& connection = *thread.PeerConnection();
            std::string head = connection.ReadLine() + "\n";
            TStringList lines;
            connection.CaptureLines(&lines, {}, false);
            for (int i = 0; i < lines.Count(); ++i) head += lines[i] + "\n";
            std::string answer;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                heads_.push_back(head);
                answer = answer_;
            }
            connection.WriteText(answer);
            connection.DropConnection();
        };
        port_ = loopback_.start();
    }

    [[nodiscard]] int Port() const { return port_; }
    // Forgets the heads read so far.
    void SetAnswer(std::string answer) {
        const std::lock_guard<std::mutex> lock(mutex_);
        answer_ = std::move(answer);
        heads_.clear();
    }
    [[nodiscard]] std::vector<std::string> Heads() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return heads_;
    }

private:
    std::mutex mutex_;
    std::string answer_;              // mutex_
    std::vector<std::string> heads_;  // mutex_
    LoopbackServer<> loopback_;
    int port_ = 0;
};

// Only an answer that sends the file (200 or 206) with this very tag is this book; the
// answer is read as HTTP reads it: names of any case, blanks around the value.
TEST(RunningBookTest, OnlyTheFileSentWithThisVeryTagIsThisBook) {
    std::string wideHead = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 40; ++i) wideHead += "X-Filler-" + std::to_string(i) + ": " + std::string(480, 'x') + "\r\n";
    wideHead += "ETag: " + kTag + "\r\n\r\n";
    struct Row {
        std::string answer;
        bool thisBook;
    };
    const Row rows[] = {
        {"HTTP/1.1 200 OK\r\nServer: Tarvex/2.0.3\r\nETag: " + kTag + "\r\nContent-Length: 1000\r\n\r\n", true},
        {"HTTP/1.1 206 Partial Content\r\netag:   " + kTag + "  \r\n\r\n", true},
        {"HTTP/1.1 404 Not Found\r\nETag: " + kTag + "\r\n\r\n", false},
        {"HTTP/1.1 304 Not Modified\r\nETag: " + kTag + "\r\n\r\n", false},
        {"HTTP/1.0 200 OK\r\nETag: " + kTag + "\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nETag: \"1000-1700000000123456789-43\"\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nETag: " + kTag + "\r\n", false},  // closed before the head's end
        {wideHead, false},                                      // a head past what is read of it
        {"SSH-2.0-OpenSSH_9.2\r\n", false},
    };
    AnsweringHolder holder;
    for (const Row& row : rows) {
        holder.SetAnswer(row.answer);
        EXPECT_EQ(ServesThisBook(holder.Port(), "/ecatalog5.html", kTag), row.thisBook) << row.answer.substr(0, 80);
        ASSERT_EQ(holder.Heads().size(), 1u);
        EXPECT_EQ(holder.Heads()[0], "HEAD /ecatalog5.html HTTP/1.1\nHost: 127.0.0.1:" + std::to_string(holder.Port()) +
                                         "\nConnection: close\n");
    }
}

// A holder that accepts nothing and says nothing: the question ends with its time.
TEST(RunningBookTest, AHolderThatNeverAnswersIsNotThisBook) {
    AcquireSocketStack();
    {
        TIdSocketHandle listener;
        listener.SetIP("127.0.0.1");
        listener.OpenSocket();
        listener.BindSocket();
        listener.ListenOn(15);
        const auto began = std::chrono::steady_clock::now();
        EXPECT_FALSE(ServesThisBook(listener.Port(), "/ecatalog5.html", kTag, 300));
        // Not a timing of the probe: without a bound on the read it would wait for ever.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
    }
    ReleaseSocketStack();
}

}  // namespace
}  // namespace tarvex
