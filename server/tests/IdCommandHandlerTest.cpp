// Line-command dispatch of the TCP server (not used by the HTTP server).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "server/IdTCPServer.h"
#include "errors/IdException.h"
#include "test_support/LoopbackClient.h"
#include "test_support/LoopbackServer.h"
#include "test_support/WaitUntil.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;

class CommandServerTest : public ::testing::Test {
protected:
    int start() { return loopback.start(); }

    LoopbackServer<> loopback;
    // An alias into loopback, which is declared first so that it is constructed before the
    // reference is bound to its member.
    TIdTCPServer& server = loopback.server;
};

TEST_F(CommandServerTest, MatchingHandlerRepliesWithParametersSplit) {
    // State shared with the handlers is held by loopback, not by the test's stack: the server
    // outlives the test body, and the lambda's references must stay valid for as long.
    auto& mutex = loopback.keep<std::mutex>();
    auto& params = loopback.keep<std::vector<std::string>>();  // mutex
    auto& unparsed = loopback.keep<std::string>();             // mutex
    TIdCommandHandler& sum = server.CommandHandlers().Add();
    sum.Command = "SUM";
    sum.ReplyNormal.SetCodeAndText(250, "Done");
    sum.OnCommand = [&](TIdCommand& command) {
        std::lock_guard<std::mutex> lock(mutex);
        params = command.Params.Lines();
        unparsed = command.UnparsedParams;
    };
    const int port = start();
    LoopbackClient client(port);

    client.send("sum 1  2 3\r\n");  // command compared without regard to case
    EXPECT_EQ(client.receiveUntil("\r\n"), "250 Done\r\n");
    // The normal reply goes out after OnCommand has returned, so once the client has read it both
    // values are written. The lock makes them visible to this thread.
    std::lock_guard<std::mutex> lock(mutex);
    // The double space yields no empty parameter, while the unparsed text keeps it as sent.
    EXPECT_EQ(params, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(unparsed, "1  2 3");
}

TEST_F(CommandServerTest, OtherDelimitersTrimTheParameters) {
    auto& mutex = loopback.keep<std::mutex>();
    auto& params = loopback.keep<std::vector<std::string>>();  // mutex
    TIdCommandHandler& set = server.CommandHandlers().Add();
    set.Command = "SET";
    set.CmdDelimiter = ':';
    set.ParamDelimiter = ',';
    set.ReplyNormal.SetNumericCode(200);
    set.OnCommand = [&](TIdCommand& command) {
        std::lock_guard<std::mutex> lock(mutex);
        params = command.Params.Lines();
    };
    const int port = start();
    LoopbackClient client(port);
    // The command ends at the colon and the rest is split at commas, each piece trimmed. The line
    // ends in a bare line feed, which is accepted as well.
    client.send("SET: a , b,,c \n");
    EXPECT_EQ(client.receiveUntil("\r\n"), "200\r\n");
    std::lock_guard<std::mutex> lock(mutex);
    // Unlike a doubled space, a doubled comma does yield an empty parameter, so "b,,c" gives three
    // entries.
    EXPECT_EQ(params, (std::vector<std::string>{"a", "b", "", "c"}));
}

TEST_F(CommandServerTest, UnknownCommandsGetReplyUnknownCommandOrEndTheConnection) {
    TIdCommandHandler& quit = server.CommandHandlers().Add();
    quit.Command = "QUIT";
    quit.Disconnect = true;
    quit.ReplyNormal.SetCodeAndText(221, "Bye");
    server.ReplyUnknownCommand().SetCodeAndText(500, "Unknown command");
    auto& before = loopback.keep<std::atomic<int>>(0);
    auto& after = loopback.keep<std::atomic<int>>(0);
    server.OnBeforeCommandHandler = [&](TIdTCPServer&, const std::string&, TIdPeerThread&) { ++before; };
    server.OnAfterCommandHandler = [&](TIdTCPServer&, TIdPeerThread&) { ++after; };
    const int port = start();

    LoopbackClient client(port);
    // Starts with the name of a registered command: the whole word has to match, not just its
    // beginning.
    client.send("QUITTER\r\n");
    EXPECT_EQ(client.receiveUntil("\r\n"), "500 Unknown command\r\n");
    client.send("\r\n");  // an empty line fires no event
    client.send("quit\r\n");
    // receiveAll reads up to the close, so this shows both that the reply is sent before the
    // disconnect and that the empty line drew no answer.
    EXPECT_EQ(client.receiveAll(), "221 Bye\r\n");
    EXPECT_FALSE(client.timedOut()) << "Disconnect drops the connection";
    // OnAfterCommandHandler fires once the dropped connection's command has returned.
    EXPECT_TRUE(waitUntil([&] { return after.load() == 2; }, 5s));
    // QUITTER and quit make the two. The unknown command counts too, since the event fires before
    // a handler is looked for.
    EXPECT_EQ(before.load(), 2);

    // Without a reply for unknown commands the line ends the connection.
    // Settings change only while no peer thread reads them.
    ASSERT_TRUE(waitUntil([&] { return server.PeerThreads().Count() == 0; }, 5s));
    // An emptied reply has nothing to send, which switches the server from answering an unknown
    // command to raising an exception that closes the connection.
    server.ReplyUnknownCommand().ResetReply();
    auto& mutex = loopback.keep<std::mutex>();
    auto& reported = loopback.keep<std::string>();  // mutex
    server.OnException = [&](TIdPeerThread&, const std::exception& error) {
        std::lock_guard<std::mutex> lock(mutex);
        reported = error.what();
    };
    LoopbackClient other(port);
    other.send("NOPE\r\n");
    EXPECT_TRUE(other.waitForClose());
    // The client may see the close before OnException has stored its text, hence the polling. The
    // lock is taken anew for each poll, so the handler can get in between.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !reported.empty();
    }, 5s));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(reported, "No command handler found.");
}

TEST_F(CommandServerTest, AFailingCommandIsAnsweredWithTheExceptionCode) {
    TIdCommandHandler& fail = server.CommandHandlers().Add();
    fail.Command = "FAIL";
    fail.ReplyNormal.SetCodeAndText(250, "never sent");
    // The exception replaces the normal reply: the client gets the server's exception code, 550,
    // with the message as its text, and the 250 set above is dropped.
    fail.OnCommand = [](TIdCommand&) { throw Exception("it broke"); };
    server.SetReplyExceptionCode(550);
    TIdCommandHandler& list = server.CommandHandlers().Add();
    list.Command = "LIST";
    list.ReplyNormal.SetCodeAndText(150, "Lines follow");
    list.OnCommand = [](TIdCommand& command) {
        command.Response.Add("first");
        // A lone dot marks the end of the response on the wire, so a line that is itself a dot
        // must be doubled.
        command.Response.Add(".");
    };
    const int port = start();
    LoopbackClient client(port);

    client.send("FAIL now\r\n");
    EXPECT_EQ(client.receiveUntil("\r\n"), "550 it broke\r\n");
    // Sent on the same connection, which shows that a failing command does not end it.
    client.send("LIST\r\n");
    // The reply comes first, then the response lines, then the closing dot. The doubled dot does
    // not match the awaited terminator, so reading goes on to the real end.
    EXPECT_EQ(client.receiveUntil("\r\n.\r\n"), "150 Lines follow\r\nfirst\r\n..\r\n.\r\n");
}

// Numbers start at 0 and follow the order of adding. The server is not started, as names and
// default switches are set without it.
TEST_F(CommandServerTest, HandlersGetNamesFromTheirNumber) {
    EXPECT_EQ(server.CommandHandlers().Add().Name, "TIdCommandHandler0");
    EXPECT_EQ(server.CommandHandlers().Add().Name, "TIdCommandHandler1");
    EXPECT_TRUE(server.CommandHandlers().Items(0).Enabled);
    EXPECT_TRUE(server.CommandHandlersEnabled());
}

}  // namespace
}  // namespace tarvex
