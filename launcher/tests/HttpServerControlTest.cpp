#include "launcher/HttpServerControl.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "connection/IdSocketHandle.h"
#include "http/IdHTTPServer.h"
#include "launcher/Unit1.h"
#include "launcher/tests/Fakes.h"
#include "test_support/LoopbackClient.h"
#include "test_support/TempFolder.h"

namespace tarvex {
namespace {

using testing::FakeWindow;
using testing::Journal;

// The main window's logic over the real HTTP server.
class RealServer : public ::testing::Test {
protected:
    RealServer() {
        auto server = std::make_unique<HttpServerControl>();
        server_ = server.get();
        form_ = std::make_unique<TForm1>(window_, std::move(server), book_.folder() + "autorun");
        book_.writeFile("ecatalog5.html", "<p>first page</p>");
    }

    // Starts the window's logic on a port that was free a moment ago; returns the port.
    int startOnFreePort() {
        PortHolder free;
        const int port = free.port();
        free.release();
        book_.writeFile("run.txt", "server_port:" + std::to_string(port));
        EXPECT_TRUE(RunEventHandler(window_, [this] { form_->FormActivate(); }));
        EXPECT_TRUE(server_->Active());
        return port;
    }

    TempFolder book_;
    Journal journal_;
    FakeWindow window_{journal_};
    HttpServerControl* server_ = nullptr;
    std::unique_ptr<TForm1> form_;
};

// Another start of the program from a folder, with a real server of its own.
struct AnotherStart {
    explicit AnotherStart(const std::string& folder) {
        auto control = std::make_unique<HttpServerControl>();
        server = control.get();
        form = std::make_unique<TForm1>(window, std::move(control), folder + "autorun");
        journal.clear();
        EXPECT_TRUE(RunEventHandler(window, [this] { form->FormActivate(); }));
    }

    Journal journal;
    FakeWindow window{journal};
    HttpServerControl* server = nullptr;
    std::unique_ptr<TForm1> form;
};

TEST_F(RealServer, PortHeldByAnotherProgramGivesAPortAboveIt) {
    const PortHolder busy;  // listens and never answers
    book_.writeFile("run.txt", "server_port:" + std::to_string(busy.port()));
    ASSERT_TRUE(RunEventHandler(window_, [this] { form_->FormActivate(); }));
    ASSERT_TRUE(server_->Active());
    EXPECT_GT(form_->ServerPort(), busy.port());
    EXPECT_LE(form_->ServerPort(), busy.port() + kFurtherPorts);
    EXPECT_EQ(journal_.back(), "Edit1 URL : http://127.0.0.1:" + std::to_string(form_->ServerPort()) + "/ecatalog5.html");
    LoopbackClient client(form_->ServerPort());
    client.send("GET /ecatalog5.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_NE(client.receiveUntil("first page</p>").find("first page</p>"), std::string::npos);
}

TEST_F(RealServer, RequestsForAnotherHostNameAreForbiddenAndClosed) {
    const int port = startOnFreePort();
    for (const std::string& host : {"evil.example:" + std::to_string(port), std::string("evil.example")}) {
        SCOPED_TRACE(host);
        LoopbackClient client(port);
        client.send("GET /ecatalog5.html HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        const std::string answer = client.receiveUntil("localhost.");
        EXPECT_EQ(answer.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0U) << answer;
        EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
        // Korean for the reader, English beside it, and the charset to read them with.
        EXPECT_NE(answer.find("\r\nContent-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << answer;
        EXPECT_NE(answer.find("\r\n\r\n이 이북은 127.0.0.1 또는 localhost 주소로만 열 수 있습니다.\n"
                              "The book is served only at 127.0.0.1 and localhost."),
                  std::string::npos)
            << answer;
        EXPECT_EQ(answer.find("first page"), std::string::npos);
        EXPECT_TRUE(client.waitForClose());
    }
    for (const std::string& host : {"localhost:" + std::to_string(port), std::string("127.0.0.1")}) {
        SCOPED_TRACE(host);
        LoopbackClient client(port);
        client.send("GET /ecatalog5.html HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        EXPECT_EQ(client.receiveUntil("first page</p>").rfind("HTTP/1.1 200 OK\r\n", 0), 0U);
    }
}

// The book's own program started again: the question to the running one, over real HTTP.
TEST_F(RealServer, SecondStartOfTheSameBookFindsTheRunningOne) {
    const int port = startOnFreePort();
    const AnotherStart again(book_.folder());
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/ecatalog5.html";
    EXPECT_EQ(std::vector<std::string>(again.journal.end() - 3, again.journal.end()),
              (std::vector<std::string>{"AlreadyOpen " + url, "OpenUrl " + url, "Terminate"}));
    EXPECT_FALSE(again.server->Active());
    EXPECT_TRUE(server_->Active());

    // Another book in another folder with the same file is not this one: it takes the next port.
    TempFolder otherBook;
    otherBook.writeFile("ecatalog5.html", "<p>first page</p>");
    otherBook.writeFile("run.txt", "server_port:" + std::to_string(port));
    const AnotherStart other(otherBook.folder());
    EXPECT_TRUE(other.server->Active());
    EXPECT_GT(other.form->ServerPort(), port);
}

TEST_F(RealServer, ServesTheBookFromTheProgramsFolderUntilClosed) {
    const int port = startOnFreePort();
    ASSERT_TRUE(server_->Active());
    EXPECT_TRUE(server_->KeepAlive());
    EXPECT_EQ(server_->DefaultPort(), port);
    // Room for a burst of connects; the class default of 15 makes the rest wait for retransmits.
    EXPECT_GE(server_->Server().ListenQueue(), 1024);

    LoopbackClient client(port);
    client.send("GET /ecatalog5.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string answer = client.receiveUntil("first page</p>");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0U) << answer;
    EXPECT_NE(answer.find("\r\nContent-Type: text/html\r\n"), std::string::npos) << answer;

    // The connection stays open (keep-alive) until closing the window ends it.
    ASSERT_TRUE(RunEventHandler(window_, [this] { form_->FormClose(); }));
    EXPECT_FALSE(server_->Active());
    EXPECT_TRUE(client.waitForClose());
}

TEST_F(RealServer, ListensOnLoopbackOnlyAtTheConfiguredPort) {
    PortHolder free;
    const int port = free.port();
    free.release();
    book_.writeFile("run.txt", "server_port:" + std::to_string(port));
    ASSERT_TRUE(RunEventHandler(window_, [this] { form_->FormActivate(); }));
    TIdSocketHandles& bindings = server_->Server().Bindings();
    ASSERT_EQ(bindings.Count(), 1);
    EXPECT_EQ(bindings.Items(0).IP(), "127.0.0.1");
    EXPECT_EQ(bindings.Items(0).Port(), port);
    // What the socket itself is bound to, as the system reports it.
    EXPECT_EQ(LocalAddressOf(bindings.Items(0).OSHandle()), "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(window_.staticText1Caption, InstructionText(port, kSupportSiteAddress));
    ASSERT_TRUE(RunEventHandler(window_, [this] { form_->FormClose(); }));
}

// The window's object goes while a client keeps asking on a keep-alive connection: the
// handler must never read the content folder after it was freed (the sanitizer build
// reports it). This is the missing-start-document path, where the program ends at once.
TEST_F(RealServer, DestroyingTheWindowStopsTheServerBeforeItsSettingsGo) {
    std::filesystem::remove(book_.folder() + "ecatalog5.html");
    book_.writeFile("a-page-with-a-long-name-so-the-path-lives-on-the-heap.html", "<p>page</p>");
    PortHolder free;
    const int port = free.port();
    free.release();
    book_.writeFile("run.txt", "server_port:" + std::to_string(port));
    RunEventHandler(window_, [this] { form_->FormActivate(); });
    ASSERT_EQ(journal_.back(), "Terminate");
    ASSERT_TRUE(server_->Active());

    std::atomic<int> answers{0};
    std::thread asker([port, &answers] {
        LoopbackClient client(port);
        const std::string request = "GET /a-page-with-a-long-name-so-the-path-lives-on-the-heap.html HTTP/1.1\r\n\r\n";
        for (int i = 0; i < 100000; ++i) {
            try {
                client.send(request);
            } catch (const std::exception&) {
                return;
            }
            if (client.receiveUntil("<p>page</p>").empty()) {
                return;
            }
            ++answers;
        }
    });
    // A few answers show the asker is mid-stream; how many a busy machine gives in a
    // moment is no part of the rule.
    for (int i = 0; i < 6000 && answers.load() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(answers.load(), 3);
    form_.reset();
    asker.join();
}

}  // namespace
}  // namespace tarvex
