#include "launcher/HttpServerControl.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "http/IdHTTPServer.h"
#include "launcher/Unit1.h"
#include "launcher/tests/Fakes.h"
#include "test_support/LoopbackClient.h"
#include "test_support/TempFolder.h"

namespace tarvex {
namespace {

using testing::FakeWindow;
using testing::Journal;

// A socket listening on 0.0.0.0 at a port the system chose; its port is what the
// book's run.txt then asks for.
class PortHolder {
public:
    PortHolder() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = 0;
        EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(fd_, 1), 0);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~PortHolder() { release(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    [[nodiscard]] int port() const { return port_; }
    void release() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
    int port_ = 0;
};

// The main window's logic over the real HTTP server.
class RealServer : public ::testing::Test {
protected:
    RealServer() {
        auto server = std::make_unique<HttpServerControl>();
        server_ = server.get();
        form_ = std::make_unique<TForm1>(window_, std::move(server), book_.folder() + "autorun");
        book_.writeFile("ecatalog5.html", "<p>first page</p>");
    }

    TempFolder book_;
    Journal journal_;
    FakeWindow window_{journal_};
    HttpServerControl* server_ = nullptr;
    std::unique_ptr<TForm1> form_;
};

TEST_F(RealServer, PortInUseIsReportedWithTheServerInactive) {
    const PortHolder busy;
    book_.writeFile("run.txt", "server_port:" + std::to_string(busy.port()));
    EXPECT_FALSE(RunEventHandler(window_, [this] { form_->FormActivate(); }));
    EXPECT_EQ(journal_.back(), "ErrorBox Could not bind socket. Address and port are already in use.");
    EXPECT_FALSE(server_->Active());
}

TEST_F(RealServer, ServesTheBookFromTheProgramsFolderUntilClosed) {
    PortHolder free;
    const int port = free.port();
    free.release();
    book_.writeFile("run.txt", "server_port:" + std::to_string(port));
    ASSERT_TRUE(RunEventHandler(window_, [this] { form_->FormActivate(); }));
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

}  // namespace
}  // namespace tarvex
