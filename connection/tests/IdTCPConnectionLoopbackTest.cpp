// The connection over real loopback sockets: split lines, closes from either
// side, a close from another thread, file bodies (POSIX-only cases: IdTCPConnectionPosixTest).

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "connection/IdIOHandlerSocket.h"
#include "connection/IdIntercept.h"
#include "connection/IdServerIOHandlerSocket.h"
#include "connection/IdSocketHandle.h"
#include "connection/IdTCPConnection.h"
#include "connection/tests/LoopbackConnection.h"
#include "errors/IdException.h"
#include "stack/IdPlatformStack.h"
#include "stack/IdStack.h"
#include "test_support/LoopbackClient.h"
#include "test_support/TempFolder.h"
#include "test_support/WaitUntil.h"
#include "text/StringList.h"
#include "text/Streams.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackConnection;
using testing::randomBytes;
using testing::Worker;

TEST_F(LoopbackConnection, ALineSentByteByByteAndAnAnswerInOneBlock) {
    client->sendByteByByte("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(connection.ReadLine(), "GET /index.html HTTP/1.1");
    TStringList headers;
    EXPECT_EQ(connection.CaptureLines(&headers), 1);
    EXPECT_EQ(headers[0], "Host: 127.0.0.1");

    connection.BeginBufferedWrite(-1);
    connection.WriteLine("HTTP/1.1 200 OK");
    connection.WriteLine("Content-Length: 5");
    connection.WriteLine();
    connection.EndBufferedWrite();
    connection.WriteText("hello");
    const std::string expected = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    EXPECT_EQ(client->receiveExactly(expected.size()), expected);
}

TEST_F(LoopbackConnection, ThePeersCloseEndsReadsOnce) {
    client->send("partial");
    client->shutdownSend();
    EXPECT_EQ(connection.ReadLine(), "");
    EXPECT_TRUE(connection.LastLineTimedOut());
    EXPECT_THROW(connection.ReadLine(), EIdConnClosedGracefully);
    EXPECT_EQ(disconnected, 1);
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_EQ(disconnected, 1);
    EXPECT_TRUE(client->waitForClose());
}

TEST_F(LoopbackConnection, BodyUntilTheClientCloses) {
    Worker reader([&] {
        TStringStream body;
        connection.ReadIntoStream(body, -1, true);
        EXPECT_EQ(body.DataString().size(), 100000u);
    });
    client->send(std::string(100000, 'b'));
    client->close();
    ASSERT_TRUE(waitUntil([&] { return reader.done.load(); }, 10s));
    EXPECT_FALSE(reader.error);
}

TEST_F(LoopbackConnection, CloseTransportFromAnotherThreadEndsABlockedReadLineAtOnce) {
    // ReadTimeout 0: without the close the read would wait forever.
    Worker reader([&] { connection.ReadLine(); });
    EXPECT_FALSE(waitUntil([&] { return reader.done.load(); }, 100ms));
    connection.CloseTransport();
    ASSERT_TRUE(waitUntil([&] { return reader.done.load(); }, 5s));
    ASSERT_TRUE(reader.error);
    try {
        std::rethrow_exception(reader.error);
    } catch (const EIdClosedSocket&) {
    } catch (const EIdConnClosedGracefully&) {
    } catch (const EIdReadTimeout&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected error: " << e.what();
    }
    EXPECT_TRUE(client->waitForClose());
    EXPECT_FALSE(connection.IsConnected());
}

// A send blocked on full socket buffers ends, with a closed-socket error, when another
// thread closes the transport.
void expectBlockedSendEndedByClose(TIdTCPConnection& connection, Worker& writer) {
    EXPECT_FALSE(waitUntil([&] { return writer.done.load(); }, 200ms));
    connection.CloseTransport();
    ASSERT_TRUE(waitUntil([&] { return writer.done.load(); }, 5s));
    ASSERT_TRUE(writer.error);
    try {
        std::rethrow_exception(writer.error);
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.ErrorNumber(), 10058);
    } catch (const EIdClosedSocket&) {
    } catch (const EIdConnClosedGracefully&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected error: " << e.what();
    }
}

TEST_F(LoopbackConnection, CloseTransportFromAnotherThreadEndsABlockedSend) {
    // The client reads nothing, so the socket's buffers fill and the send blocks.
    Worker writer([&] {
        const std::string block(1 << 20, 'w');
        for (int i = 0; i < 256; ++i) connection.WriteText(block);
    });
    expectBlockedSendEndedByClose(connection, writer);
}

TEST_F(LoopbackConnection, AResetPeerIsASocketError) {
    client->abort();
    try {
        connection.ReadLine();
        FAIL() << "no error raised";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.ErrorNumber(), 10054);
    } catch (const EIdConnClosedGracefully&) {
        // Some systems report the reset as an orderly end.
    }
}

// A file stream that counts the bytes read through it: none when the transport sends
// straight from the file.
class CountingFileStream final : public TFileStream {
public:
    using TFileStream::TFileStream;
    std::size_t Read(void* buffer, std::size_t count) override {
        const std::size_t got = TFileStream::Read(buffer, count);
        bytesRead += got;
        ++reads;
        return got;
    }
    std::size_t bytesRead = 0;
    std::size_t reads = 0;
};

// What a write reported: its bracket and every count.
struct WorkSeen {
    std::int64_t max = -1;
    std::vector<std::int64_t> counts;
    int ended = 0;
};

void recordWork(TIdTCPConnection& connection, WorkSeen& seen) {
    seen = WorkSeen{};
    connection.OnWorkBegin = [&seen](TIdComponent&, TWorkMode mode, std::int64_t max) {
        if (mode == TWorkMode::wmWrite) seen.max = max;
    };
    // OnWork tells the bracket's running total; each call's count is the step.
    connection.OnWork = [&seen](TIdComponent&, TWorkMode mode, std::int64_t total) {
        if (mode != TWorkMode::wmWrite) return;
        std::int64_t before = 0;
        for (const std::int64_t count : seen.counts) before += count;
        seen.counts.push_back(total - before);
    };
    connection.OnWorkEnd = [&seen](TIdComponent&, TWorkMode mode) {
        if (mode == TWorkMode::wmWrite) ++seen.ended;
    };
}

// Every count within one chunk of SendBufferSize and the chunks whole: what the
// read-and-send path reports, a send call per chunk unless the socket takes less.
void expectChunkedWork(const WorkSeen& seen, std::int64_t total, std::int64_t chunk, const std::string& what) {
    EXPECT_EQ(seen.max, total) << what;
    EXPECT_EQ(seen.ended, 1) << what;
    std::int64_t sum = 0;
    for (const std::int64_t count : seen.counts) {
        EXPECT_GT(count, 0) << what;
        EXPECT_LE(sum % chunk + count, chunk) << what << ": a count crosses a chunk's end at " << sum;
        sum += count;
    }
    EXPECT_EQ(sum, total) << what;
}

TEST_F(LoopbackConnection, FileBodiesGoStraightFromTheFileInLargePiecesWithTheirWork) {
    const TempFolder folder;
    const std::string bytes = randomBytes(300000);
    const std::string path = folder.writeFile("big.bin", bytes).string();
    connection.SetSendBufferSize(32768);
    struct Row {
        const char* what;
        std::int64_t offset;  // -1: the whole file (all set)
        std::int64_t count;
    };
    const Row rows[] = {
        {"whole file", -1, 0},
        {"a range inside", 1000, 150001},
        {"from a point to the end", 299000, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::size_t from = row.offset < 0 ? 0 : static_cast<std::size_t>(row.offset);
        const std::string expected =
            row.count == 0 ? bytes.substr(from) : bytes.substr(from, static_cast<std::size_t>(row.count));
        // The same bytes from memory take the read-and-send path: the reference.
        for (const bool fromFile : {true, false}) {
            CountingFileStream file(path);
            TStringStream memory(bytes);
            TStream& stream = fromFile ? static_cast<TStream&>(file) : static_cast<TStream&>(memory);
            if (row.offset >= 0) stream.SetPosition(row.offset);
            WorkSeen seen;
            recordWork(connection, seen);
            Worker writer([&] { connection.WriteFromStream(stream, row.offset < 0, false, row.count); });
            EXPECT_EQ(client->receiveExactly(expected.size()), expected) << (fromFile ? "file" : "memory");
            ASSERT_TRUE(waitUntil([&] { return writer.done.load(); }, 5s));
            ASSERT_FALSE(writer.error);
            // A file's pieces are the larger ones of its path: sent from it, or read from it.
            const bool sentFromFile = fromFile && SocketStack()->StackCanSendFile();
            expectChunkedWork(seen, static_cast<std::int64_t>(expected.size()),
                              sentFromFile ? TIdTCPConnection::kSendFilePiece
                                           : (fromFile ? FileSender::kFileReadPiece : 32768),
                              fromFile ? "file" : "memory");
            if (fromFile && !SocketStack()->StackCanSendFile()) {
                EXPECT_LE(file.reads, (expected.size() + FileSender::kFileReadPiece - 1) / FileSender::kFileReadPiece)
                    << "a file was read in small pieces";
            }
            EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(from + expected.size()));
            // Where the stack cannot send from a file the bytes are read and sent: the same
            // bytes and work, read through the program.
            if (fromFile && SocketStack()->StackCanSendFile()) {
                EXPECT_EQ(file.bytesRead, 0u) << "the file's bytes were read through the program";
            }
        }
    }
}

// An intercept may change what is sent, so it must see every byte of a file body.
TEST_F(LoopbackConnection, WithAnInterceptAFileBodyIsReadAndSentThroughIt) {
    class Upper final : public TIdConnectionIntercept {
    public:
        void InterceptSend(TStream& stream) override {
            std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
            stream.ReadBuffer(bytes.data(), bytes.size());
            for (char& c : bytes) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            stream.SetPosition(0);
            stream.WriteBuffer(bytes.data(), bytes.size());
            seen += bytes.size();
        }
        std::size_t seen = 0;
    } upper;
    const TempFolder folder;
    const std::string path = folder.writeFile("page.html", std::string(100000, 'a')).string();
    connection.SetIntercept(&upper);
    CountingFileStream file(path);
    Worker writer([&] { connection.WriteFromStream(file, true, false, 0); });
    EXPECT_EQ(client->receiveExactly(100000), std::string(100000, 'A'));
    EXPECT_TRUE(waitUntil([&] { return writer.done.load(); }, 5s));
    EXPECT_FALSE(writer.error);
    EXPECT_EQ(file.bytesRead, 100000u);
    EXPECT_EQ(upper.seen, 100000u);
    connection.SetIntercept(nullptr);
}

// A file sent to a socket shut down meanwhile fails with EPIPE underneath; the process
// must not get SIGPIPE (which would end the test run).
TEST_F(LoopbackConnection, CloseTransportFromAnotherThreadEndsABlockedFileSend) {
    const TempFolder folder;
    const std::string path = folder.writeFile("big.bin", randomBytes(1 << 20)).string();
    // The client reads nothing, so the socket's buffers fill and the send blocks.
    Worker writer([&] {
        TFileStream file(path);
        for (int i = 0; i < 64; ++i) connection.WriteFromStream(file, true, false, 0);
    });
    expectBlockedSendEndedByClose(connection, writer);
}

// The stack under the connection counts its waits and the receive time-outs set.
struct CountingStack : TIdPlatformStack {
    std::int32_t StackSelect(std::vector<SocketFd>* readList, std::vector<SocketFd>* writeList,
                             std::vector<SocketFd>* errorList, std::int32_t timeout) override {
        ++selects;
        return TIdPlatformStack::StackSelect(readList, writeList, errorList, timeout);
    }
    std::int32_t StackSetSockOpt(SocketFd handle, int level, int option, const void* value,
                                 std::int32_t length) override {
        if (level == kSolSocket && option == kSoRcvTimeo) {
            std::int32_t ms = 0;
            std::memcpy(&ms, value, sizeof ms);
            limits.push_back(ms);
        }
        return TIdPlatformStack::StackSetSockOpt(handle, level, option, value, length);
    }
    int selects = 0;
    std::vector<std::int32_t> limits;
};
struct CountingStackFirst {
    CountingStackFirst() { SetSocketStackClass([] { return std::make_unique<CountingStack>(); }); }
    ~CountingStackFirst() { SetSocketStackClass(nullptr); }
};
class CountedLoopbackConnection : CountingStackFirst, public LoopbackConnection {
protected:
    static CountingStack& stack() { return static_cast<CountingStack&>(*SocketStack()); }
};

// A receive with a time limit is one call where the stack can bound the receive itself:
// no wait first, and the socket's receive time-out set only when the limit changes (a
// read deadline lowers it). A limit of 0, and every limit where the stack cannot bound
// a receive, waits first.
TEST_F(CountedLoopbackConnection, AReceiveWithALimitIsOneCallAndSetsItsTimeOutOnlyWhenTheLimitChanges) {
    const bool bounded = stack().StackCanTimeRecv();
    stack().selects = 0;
    for (const char* bytes : {"a", "b"}) {
        client->send(bytes);
        EXPECT_EQ(connection.FillInputBuffer(true, 75000, false), 1) << bytes;
    }
    EXPECT_EQ(connection.FillInputBuffer(true, 100, false), -1);
    // With no limit the receive waits on past a time-out left from before.
    {
        Worker later([this] {
            std::this_thread::sleep_for(300ms);
            client->send("c");
        });
        EXPECT_EQ(connection.FillInputBuffer(true, TimeoutInfinite, false), 1);
    }
    EXPECT_EQ(stack().selects, bounded ? 0 : 3);
    connection.SetReadDeadline(150);
    EXPECT_EQ(connection.FillInputBuffer(true, 75000, false), -1);
    connection.SetReadDeadline(0);
    EXPECT_EQ(stack().selects, bounded ? 0 : 4);
    if (bounded) {
        ASSERT_EQ(stack().limits.size(), 3u);
        EXPECT_EQ(stack().limits[0], 75000);
        EXPECT_EQ(stack().limits[1], 100);
        EXPECT_GT(stack().limits[2], 0);
        EXPECT_LE(stack().limits[2], 150);
    } else {
        EXPECT_TRUE(stack().limits.empty());
    }

    EXPECT_EQ(connection.FillInputBuffer(true, 0, false), -1);
    EXPECT_EQ(stack().selects, bounded ? 1 : 5);
    client->shutdownSend();
    EXPECT_EQ(connection.FillInputBuffer(false, 75000, false), 0);
    EXPECT_EQ(connection.TakeInputBuffer(), "abc");
}

TEST_F(LoopbackConnection, ClientSideConnectThroughTheSocketHandler) {
    TIdTCPConnection outgoing;
    auto handler = std::make_unique<TIdIOHandlerSocket>();
    handler->SetUseNagle(false);
    handler->ConnectToHost("127.0.0.1", listener.Port(), "127.0.0.1", 0, 0, 0, -1);
    outgoing.SetIOHandler(std::move(handler));
    auto accepted = serverIO.AcceptConnection(listener, [] { return false; });
    ASSERT_NE(accepted, nullptr);
    TIdTCPConnection serverSide;
    serverSide.SetIOHandler(std::move(accepted));
    outgoing.WriteLine("ping");
    EXPECT_EQ(serverSide.ReadLine(), "ping");
    serverSide.DropConnection();
    EXPECT_THROW(outgoing.ReadLine(), EIdConnClosedGracefully);
}

}  // namespace
}  // namespace tarvex
