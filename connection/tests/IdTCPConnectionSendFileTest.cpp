// SendFile over a real accepted socket, on every system: the whole file reaches the
// peer, whether the fast path is allowed or not.

#include "connection/IdTCPConnection.h"

#include <gtest/gtest.h>

#include <string>

#include "connection/IdIOHandler.h"
#include "connection/IdServerIOHandlerSocket.h"
#include "connection/IdSocketHandle.h"
#include "errors/IdException.h"
#include "test_support/LoopbackClient.h"
#include "test_support/TempFolder.h"

namespace tarvex {
namespace {

TEST(SendFile, TheWholeFileReachesThePeerWithTheFastPathAllowedOrNot) {
    TIdServerIOHandlerSocket serverIO;  // keeps the stack alive for the handles below
    TIdSocketHandle listener;
    listener.SetIP("127.0.0.1");
    listener.OpenSocket();
    listener.BindSocket();
    listener.ListenOn(15);
    TempFolder folder;
    std::string bytes(100000, ' ');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 % 251);
    const std::string name = folder.writeFile("book.bin", bytes).string();
    for (const bool fastPath : {true, false}) {
        LoopbackClient client(listener.Port());
        TIdTCPConnection connection;
        connection.SetIOHandler(serverIO.AcceptConnection(listener, [] { return false; }));
        ASSERT_NE(connection.IOHandler(), nullptr);
        EXPECT_EQ(connection.SendFile(name, fastPath), static_cast<std::int64_t>(bytes.size())) << fastPath;
        EXPECT_TRUE(client.receiveExactly(bytes.size()) == bytes) << fastPath;
        EXPECT_THROW(connection.SendFile(folder.folder() + "missing.bin", fastPath), EIdFileNotFound) << fastPath;
    }
}

}  // namespace
}  // namespace tarvex
