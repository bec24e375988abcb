// The connection over a scripted I/O handler: line and byte reading fed split at
// every position, limits, timeouts, closes, the write buffer and intercepts.

#include "connection/IdTCPConnection.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "connection/IdIntercept.h"
#include "errors/IdException.h"
#include "test_support/ScriptedIOHandler.h"
#include "text/StringList.h"

namespace tarvex {
namespace {

// A connection that owns a fresh scripted handler.
struct Scripted {
    // The connection takes ownership of the handler, and `io` stays behind as a plain pointer for
    // scripting and inspection. It is valid only while the connection keeps that handler, so a
    // test must not touch `io` after DropConnection. The callbacks capture `this`, so a Scripted
    // has to stay where it was built.
    Scripted() {
        auto handler = std::make_unique<ScriptedIOHandler>();
        io = handler.get();
        connection.SetIOHandler(std::move(handler));
        connection.OnStatus = [this](TIdComponent&, TIdStatus, const std::string& text) { events.push_back(text); };
        connection.OnDisconnected = [this](TIdBaseComponent&) { events.push_back("OnDisconnected"); };
    }
    TIdTCPConnection connection;
    ScriptedIOHandler* io = nullptr;
    // Holds status texts and the disconnect event in the order they fired. The order matters: a
    // close by the peer and a DropConnection report the same steps in different sequences.
    std::vector<std::string> events;
};

// Every way of cutting the bytes in two, plus one byte per receive.
std::vector<std::vector<std::size_t>> everySplit(std::size_t length) {
    // Starts with one empty list of cuts, which delivers the input as one chunk. For a length of 4
    // the result is {}, {1}, {2}, {3} and {1,2,3}, so a test runs its body length + 1 times.
    std::vector<std::vector<std::size_t>> splits{{}};
    for (std::size_t cut = 1; cut < length; ++cut) splits.push_back({cut});
    std::vector<std::size_t> bytewise;
    for (std::size_t cut = 1; cut < length; ++cut) bytewise.push_back(cut);
    splits.push_back(bytewise);
    return splits;
}

// Turns the cut positions into text for failure messages, so that a failing split can be found
// among the many a loop tries.
std::string describe(const std::vector<std::size_t>& cuts) {
    std::string text;
    for (const auto cut : cuts) text += std::to_string(cut) + " ";
    return text.empty() ? "one chunk" : text;
}

// The cuts also fall between CR and LF, where a reader that looks at one receive at a time would
// leave a CR on the line or miss its end. The trailing "next" is never asked for, so the script
// needs no close.
TEST(ReadLine, RequestLinesSplitAtEveryPosition) {
    const std::string input = "GET /a HTTP/1.1\r\nHost: x\nAccept: */*\r\n\r\nnext";
    for (const auto& cuts : everySplit(input.size())) {
        Scripted s;
        s.io->split(input, cuts);
        EXPECT_EQ(s.connection.ReadLine(), "GET /a HTTP/1.1") << describe(cuts);
        EXPECT_EQ(s.connection.ReadLine(), "Host: x") << describe(cuts);
        // An empty terminator gives the same result as the default one: LF ends the line and a CR
        // just before it is removed.
        EXPECT_EQ(s.connection.ReadLine(""), "Accept: */*") << describe(cuts);
        EXPECT_EQ(s.connection.ReadLine(), "") << describe(cuts);
        // A read that ran out of time or met the close also returns an empty text, so this flag is
        // what tells the blank line above from a line that never came.
        EXPECT_FALSE(s.connection.LastLineTimedOut()) << describe(cuts);
    }
}

TEST(ReadLine, OtherTerminatorsRemoveOnlyThemselvesAndAreFoundAcrossReceives) {
    // With a terminator given, nothing but that exact text is removed: "x\r\r\n" read up to "\r\n"
    // keeps its first CR. The single dot in "a.b..c" must not count as half a match, and a cut
    // between the two later dots must not hide them.
    const struct {
        std::string input;
        std::string terminator;
        std::string line;
    } rows[] = {
        {"abc\rEND", "END", "abc\r"},
        {"x\r\r\nrest", "\r\n", "x\r"},
        {"one\r\n", "\r\n", "one"},
        {"a.b..c", "..", "a.b"},
    };
    for (const auto& row : rows) {
        for (const auto& cuts : everySplit(row.input.size())) {
            Scripted s;
            // The close after the bytes makes a missed terminator show up as an empty line, so a
            // failed search gives a wrong result that the comparison below catches.
            s.io->split(row.input, cuts).close();
            EXPECT_EQ(s.connection.ReadLine(row.terminator), row.line)
                << "input: " << row.input << " cuts: " << describe(cuts);
        }
    }
}

TEST(ReadLine, TwoLinesInOneReceiveNeedNoFurtherWait) {
    Scripted s;
    s.io->data("A\r\nB\r\n");
    EXPECT_EQ(s.connection.ReadLine(), "A");
    EXPECT_EQ(s.connection.ReadLine(), "B");
    // One receive and one wait for two lines: the second call finds its terminator in what is
    // already buffered and must not go back to the handler, where a real peer might send nothing
    // more.
    EXPECT_EQ(s.io->requestedSizes.size(), 1u);
    EXPECT_EQ(s.io->waits.size(), 1u);
}

TEST(ReadLine, ConsumingLinesMovesNoBytes) {
    Scripted s;
    // The trailing "C" keeps the buffer from running empty. An emptied buffer sets its read offset
    // back to 0, which would hide the steps checked here.
    s.io->data("A\r\nB\r\nC");
    EXPECT_EQ(s.connection.ReadLine(), "A");
    const char* afterFirst = s.connection.InBuffer().UnreadData();
    // Taking "A" and its CR LF moves the offset by 3. The second line moves it by 3 again, and the
    // unread pointer advances by the same amount, so the bytes stayed in place.
    EXPECT_EQ(s.connection.InBuffer().ReadOffset(), 3);
    EXPECT_EQ(s.connection.ReadLine(), "B");
    EXPECT_EQ(s.connection.InBuffer().UnreadData(), afterFirst + 3);
    EXPECT_EQ(s.connection.InBuffer().ReadOffset(), 6);
}

// The default limit is 16384 bytes before the LF. A line of exactly that length passes, but the
// same line ended by CR LF does not, because the CR is counted before it is stripped.
TEST(ReadLine, MaxLineLengthCountsTheCarriageReturn) {
    const std::string full(16384, 'x');
    const struct {
        std::string input;
        bool accepted;
    } rows[] = {
        {full + "\n", true},
        {full + "\r\n", false},  // 16385 bytes before the LF
        {full + "y\n", false},
    };
    for (const auto& row : rows) {
        Scripted s;
        s.io->data(row.input);
        if (row.accepted) {
            EXPECT_EQ(s.connection.ReadLine(), full);
            continue;
        }
        try {
            s.connection.ReadLine();
            FAIL() << "no error for " << row.input.size() << " bytes";
        } catch (const EIdReadLnMaxLineLengthExceeded& e) {
            EXPECT_EQ(e.Message(), "Max line length exceeded.");
        }
        // The bytes stay buffered.
        EXPECT_EQ(s.connection.InputBufferSize(), static_cast<std::int64_t>(row.input.size()));
    }
}

// With maSplit an overlong line is no error: the first 16384 bytes come back as one piece and the
// remaining "yz" as the next. LastLineSplit describes the latest call alone, so a caller joining
// pieces must check it after each read.
TEST(ReadLine, SplitActionReturnsTheLineInPieces) {
    Scripted s;
    s.connection.SetMaxLineAction(TIdMaxLineAction::maSplit);
    s.io->data(std::string(16384, 'x') + "yz\r\n");
    EXPECT_EQ(s.connection.ReadLine(), std::string(16384, 'x'));
    EXPECT_TRUE(s.connection.LastLineSplit());
    EXPECT_EQ(s.connection.ReadLine(), "yz");
    EXPECT_FALSE(s.connection.LastLineSplit());
}

// One byte over the limit with no terminator is enough to decide. Were the limit checked after the
// next wait, a peer that stops sending would hold the reader there, and the waits would outnumber
// the receives by one.
TEST(ReadLine, TheLimitActsBeforeAnyFurtherWait) {
    Scripted s;
    s.io->data(std::string(16385, 'x'));  // no terminator, then nothing more
    EXPECT_THROW(s.connection.ReadLine(), EIdReadLnMaxLineLengthExceeded);
    // Every wait brought bytes; none followed the last of them.
    EXPECT_EQ(s.io->waits.size(), s.io->requestedSizes.size());
    // An explicit limit of 0 means none: the wait then passes (empty script).
    EXPECT_THROW(s.connection.ReadLine("\n", -1, 0), EIdReadTimeout);
}

// The first read after the close returns an empty text with LastLineTimedOut set, and the next one
// raises. That gives the caller a chance to fetch the unterminated bytes, which neither call
// removes: TakeInputBuffer still returns "abc" after the exception.
TEST(ReadLine, UnterminatedBytesAtThePeersClose) {
    Scripted s;
    s.io->data("abc").close();
    EXPECT_EQ(s.connection.ReadLine(), "");
    EXPECT_TRUE(s.connection.LastLineTimedOut());
    EXPECT_EQ(s.connection.InputBufferSize(), 3);
    try {
        s.connection.ReadLine();
        FAIL() << "no error raised";
    } catch (const EIdConnClosedGracefully& e) {
        EXPECT_EQ(e.Message(), "Connection Closed Gracefully.");
    }
    // The disconnect events ran once, at the first check after the close.
    EXPECT_EQ(s.events, (std::vector<std::string>{"Disconnected.", "OnDisconnected"}));
    // The transport was shut once, although two reads met the closed state.
    EXPECT_EQ(s.io->shutCount, 1);
    EXPECT_EQ(s.connection.TakeInputBuffer(), "abc");
}

TEST(ReadLine, TimeoutsAndTheDefaultWait) {
    {
        Scripted s;  // ReadTimeout 0 waits without limit
        s.io->data("a\n");
        EXPECT_EQ(s.connection.ReadLine(), "a");
        EXPECT_EQ(s.io->waits, std::vector<std::int32_t>{TimeoutInfinite});
    }
    {
        Scripted s;
        s.connection.SetReadTimeout(5000);
        // One byte arrives, then the wait passes. The read raises because the time came from
        // ReadTimeout rather than from an argument, but "x" stays buffered and the connection
        // stays open, so the caller may read again.
        s.io->data("x").timeout();
        try {
            s.connection.ReadLine();
            FAIL() << "no error raised";
        } catch (const EIdReadTimeout& e) {
            EXPECT_EQ(e.Message(), "Read Timeout");
        }
        EXPECT_EQ(s.connection.InputBufferSize(), 1);
        EXPECT_TRUE(s.connection.IsConnected());
    }
    {
        // Each wait starts anew: a slow peer keeps the line coming.
        Scripted s;
        s.connection.SetReadTimeout(5000);
        s.io->data("a").data("b").data("\n");
        EXPECT_EQ(s.connection.ReadLine(), "ab");
        EXPECT_EQ(s.io->waits, (std::vector<std::int32_t>{5000, 5000, 5000}));
    }
    {
        // An explicit timeout returns the empty text instead of raising.
        Scripted s;
        s.io->timeout();
        EXPECT_EQ(s.connection.ReadLine("\n", 100), "");
        EXPECT_TRUE(s.connection.LastLineTimedOut());
        EXPECT_EQ(s.io->waits, std::vector<std::int32_t>{100});
    }
}

// A read deadline bounds every wait by the time left, a wait without limit too, and leaves
// a shorter wait as it is; once passed, a wait ends at once as one whose time passed.
// Lifted, the waits have their own times again.
TEST(ReadLine, TheReadDeadlineBoundsEachWaitByTheTimeLeft) {
    Scripted s;
    s.connection.SetReadTimeout(60000);
    s.connection.SetReadDeadline(5000);
    // Five script steps make five waits: the first belongs to the 100 ms call, the other four to
    // the line "abc" that arrives a byte at a time.
    s.io->timeout().data("a").data("b").data("c").data("\n");
    EXPECT_EQ(s.connection.ReadLine("\n", 100), "");  // shorter than the time left: its own time
    EXPECT_EQ(s.connection.ReadLine("\n", TimeoutInfinite), "abc");
    ASSERT_EQ(s.io->waits.size(), 5u);
    EXPECT_EQ(s.io->waits[0], 100);
    // The time left shrinks as the test runs, so the waits are checked against a range instead of
    // exact values. Without the deadline they would carry TimeoutInfinite.
    for (std::size_t i = 1; i < s.io->waits.size(); ++i) {
        EXPECT_GT(s.io->waits[i], 0) << i;
        EXPECT_LE(s.io->waits[i], 5000) << i;
    }
    s.io->waits.clear();
    // A deadline of 0 lifts the bound. The two reads below then wait for ReadTimeout's 60000 and
    // for the explicit TimeoutInfinite, which overrides ReadTimeout for its call.
    s.connection.SetReadDeadline(0);
    s.io->data("d\n").data("e\n");
    EXPECT_EQ(s.connection.ReadLine(), "d");
    EXPECT_EQ(s.connection.ReadLine("\n", TimeoutInfinite), "e");
    EXPECT_EQ(s.io->waits, (std::vector<std::int32_t>{60000, TimeoutInfinite}));

    s.io->waits.clear();
    // The sleep outlasts the 1 ms deadline, so no time is left when the read starts. The handler
    // is still asked, with a wait of 0 rather than a negative remainder, and the timeout is raised
    // as for any read without its own time.
    s.connection.SetReadDeadline(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s.io->timeout();
    EXPECT_THROW(s.connection.ReadLine(), EIdReadTimeout);
    EXPECT_EQ(s.io->waits, std::vector<std::int32_t>{0});
}

// Seventeen bytes arrive as 7, 7 and 3, and each request asks for 7. A RecvBufferSize this small
// also bounds the first receive, which would otherwise ask for the idle block.
TEST(FillInputBuffer, AsksForAtMostRecvBufferSize) {
    Scripted s;
    s.connection.SetRecvBufferSize(7);
    s.io->data("0123456789abcdef\n");
    EXPECT_EQ(s.connection.ReadLine(), "0123456789abcdef");
    EXPECT_EQ(s.io->requestedSizes, (std::vector<std::int32_t>{7, 7, 7}));
    // The bytes that follow unread ones reuse one block.
    EXPECT_EQ(s.io->receiveAddresses[1], s.io->receiveAddresses[2]);
}

TEST(FillInputBuffer, AnIdleConnectionReceivesIntoASmallBlockAndLaterBytesIntoAFullOne) {
    // A wait with nothing unread asks for a few KiB only (no buffer of RecvBufferSize is
    // held between requests); bytes that continue an unfinished line ask for the full size.
    Scripted s;
    // The first chunk leaves 14 bytes without a line end, so the second receive continues an
    // unfinished line and asks for 32768. Reading the line then empties the buffer, and the third
    // receive is back at the small block.
    s.io->data("GET / HTTP/1.1").data("\r\n").data("Host: a\r\n\r\n");
    EXPECT_EQ(s.connection.ReadLine(), "GET / HTTP/1.1");
    EXPECT_EQ(s.connection.ReadLine(), "Host: a");
    ASSERT_EQ(s.io->requestedSizes.size(), 3u);
    EXPECT_EQ(s.io->requestedSizes[0], TIdTCPConnection::kIdleReceiveBlock);
    EXPECT_EQ(s.io->requestedSizes[1], 32768);
    EXPECT_EQ(s.io->requestedSizes[2], TIdTCPConnection::kIdleReceiveBlock);
}

TEST(FillInputBuffer, AsciiFilterClearsTheTopBit) {
    Scripted s;
    s.connection.SetASCIIFilter(true);
    // Clearing the top bit turns 0xC1 into 0x41, 'A', and 0xE2 into 0x62, 'b'. The LF has no top
    // bit and still ends the line.
    s.io->data(std::string("\xC1\xE2\n", 3));
    EXPECT_EQ(s.connection.ReadLine(), "Ab");
}

TEST(FillInputBuffer, ShutdownAndAbortNumbersCloseTheTransport) {
    {
        Scripted s;
        // With nothing buffered the error reaches the caller and the transport is shut, but
        // without the events that a peer's orderly close brings. Code that cleans up in
        // OnDisconnected is not called on this path.
        s.io->fail(10053);
        try {
            s.connection.ReadLine();
            FAIL() << "no error raised";
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.ErrorNumber(), 10053);
        }
        EXPECT_TRUE(s.connection.TransportClosed());
        EXPECT_EQ(s.io->shutCount, 1);
        EXPECT_TRUE(s.events.empty());  // no status report, no OnDisconnected
    }
    {
        // With bytes buffered nothing is raised and the bytes stay readable.
        Scripted s;
        // The same kind of failure after "abc" arrived is held back: the read returns an empty
        // text marked as timed out, so the caller can still take the three bytes.
        s.io->data("abc").fail(10058);
        EXPECT_EQ(s.connection.ReadLine(), "");
        EXPECT_TRUE(s.connection.LastLineTimedOut());
        EXPECT_FALSE(s.connection.IsConnected());
        EXPECT_EQ(s.connection.TakeInputBuffer(), "abc");
    }
    {
        // Any other number raises with the connection left open.
        Scripted s;
        // On a receive 10054 leaves the connection open, and the next read gets "ok". A send
        // failing with the same number closes the transport, as the WriteBytes tests check.
        s.io->fail(10054).data("ok\n");
        try {
            s.connection.ReadLine();
            FAIL() << "no error raised";
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.ErrorNumber(), 10054);
            EXPECT_EQ(e.Message(), "Socket Error # 10054\r\nConnection reset by peer.");
        }
        EXPECT_TRUE(s.connection.IsConnected());
        EXPECT_EQ(s.connection.ReadLine(), "ok");
    }
}

TEST(ReadExact, BytesSplitAtEveryPositionAndIntegers) {
    // The length is passed because the text contains zero bytes, and the literal is broken before
    // "abcdef" because those letters would otherwise be read as part of the hex escape. The first
    // four bytes, most significant first, make 1 * 256 + 2 = 258.
    const std::string input("\x00\x00\x01\x02" "abcdef\x7F\xFF\xFF\xFE", 14);
    for (const auto& cuts : everySplit(input.size())) {
        Scripted s;
        s.io->split(input, cuts);
        EXPECT_EQ(s.connection.ReadInt32(), 258) << describe(cuts);
        char bytes[6] = {};
        s.connection.ReadExact(bytes, 6);
        EXPECT_EQ(std::string(bytes, 6), "abcdef") << describe(cuts);
        EXPECT_EQ(s.connection.ReadInt32(true), 0x7FFFFFFE) << describe(cuts);
    }
    Scripted closing;
    // Two of four bytes arrive before the close. ReadExact has no way to return a short count, so
    // it raises.
    closing.io->data("ab").close();
    char bytes[4] = {};
    EXPECT_THROW(closing.connection.ReadExact(bytes, 4), EIdConnClosedGracefully);
}

// The body's first bytes may come in the same receive as "HEAD" or in a later one, so the cuts
// exercise both what is already buffered and what still has to be received. "XYZ" lies beyond the
// count and must not reach the stream.
TEST(ReadIntoStream, KnownCountSplitAtEveryPosition) {
    const std::string input = "HEAD\r\n1234567890XYZ";
    for (const auto& cuts : everySplit(input.size())) {
        Scripted s;
        s.io->split(input, cuts);
        ASSERT_EQ(s.connection.ReadLine(), "HEAD");
        TStringStream stream("pre-old-bytes");
        // Writing starts at the stream's position, so "pre" survives and the ten bytes replace
        // what followed it, ending at 3 + 10 = 13.
        stream.SetPosition(3);
        s.connection.ReadIntoStream(stream, 10);
        EXPECT_EQ(stream.DataString(), "pre1234567890") << describe(cuts);
        EXPECT_EQ(stream.Position(), 13);
    }
}

TEST(ReadIntoStream, CountZeroAndSizePrefix) {
    Scripted s;
    s.io->data(std::string("\x00\x00\x00\x03" "abc", 7));
    TStringStream stream("abcdef");
    stream.SetPosition(2);
    // A count of 0 still cuts the stream at its position, here from "abcdef" to "ab", and does so
    // without waiting for input. The position stays at 2, so the next read appends there.
    s.connection.ReadIntoStream(stream, 0);
    EXPECT_EQ(stream.DataString(), "ab");
    EXPECT_TRUE(s.io->waits.empty());
    s.connection.ReadIntoStream(stream);  // -1: a 4-byte big-endian count first
    EXPECT_EQ(stream.DataString(), "ababc");
}

TEST(ReadIntoStream, UntilClosedReturnsEveryByteAndRaisesNothing) {
    Scripted s;
    s.io->data("HEAD\nbuffered").data("-more").data("-last").close();
    ASSERT_EQ(s.connection.ReadLine(), "HEAD");
    TStringStream stream;
    // With the last argument true, -1 means up to the close and no size prefix is read. "buffered"
    // came in with the first line and has to go out ahead of the later receives. The close is the
    // expected end here, so it raises nothing.
    s.connection.ReadIntoStream(stream, -1, true);
    EXPECT_EQ(stream.DataString(), "buffered-more-last");
    EXPECT_FALSE(s.connection.IsConnected());
}

TEST(ReadIntoStream, PeerClosingEarlyLeavesWhatArrivedInTheStream) {
    Scripted s;
    s.io->data(std::string(600, 'a')).close();
    TStringStream stream("start");
    stream.SetPosition(5);
    // The 600 bytes are written before the exception leaves, so the stream ends at 5 + 600 = 605.
    // A caller that catches it holds a partial body and must not take it for a complete one.
    EXPECT_THROW(s.connection.ReadIntoStream(stream, 1000), EIdConnClosedGracefully);
    EXPECT_EQ(stream.Size(), 605);
    EXPECT_EQ(stream.DataString().substr(5), std::string(600, 'a'));
}

// Another thread closes the transport right after a receive brought more bytes than
// the count asks for: the stream gets exactly the count, nothing is written past it.
struct ShutAfterReceive final : ScriptedIOHandler {
    // Runs the scripted receive first and shuts the transport before returning, so the connection
    // sees the bytes and the closed state together. A receive that brought nothing does not
    // trigger the shutdown.
    std::int32_t ReceiveBytes(void* address, std::int32_t n) override {
        const std::int32_t received = ScriptedIOHandler::ReceiveBytes(address, n);
        if (received > 0) ShutIO();
        return received;
    }
};

TEST(ReadIntoStream, KnownCountNeverTakesMoreThanItsCountWhenClosedMeanwhile) {
    // The script offers 5100 bytes, far more than either count. An overrun shows as extra bytes at
    // a count of 10 and as the first 'y' at 100, so draining the buffer because the transport is
    // closed would fail both.
    for (const std::int64_t count : {10, 100}) {
        TIdTCPConnection connection;
        auto handler = std::make_unique<ShutAfterReceive>();
        handler->data(std::string(100, 'x') + std::string(5000, 'y'));
        connection.SetIOHandler(std::move(handler));
        TStringStream stream;
        connection.ReadIntoStream(stream, count);
        EXPECT_EQ(stream.DataString(), std::string(static_cast<std::size_t>(count), 'x'));
    }
}

TEST(ReadIntoStream, ReportsReadWorkAsBytesAreConsumed) {
    Scripted s;
    // Small receives make the ten bytes arrive in several pieces. The progress values are running
    // totals, so the last must equal the announced 10. The steps between are left open, and the
    // end must be reported once.
    s.connection.SetRecvBufferSize(4);
    s.io->data("0123456789");
    std::vector<std::int32_t> progress;
    std::int32_t announced = -1;
    int ended = 0;
    s.connection.OnWorkBegin = [&](TIdComponent&, TWorkMode, std::int64_t max) { announced = max; };
    s.connection.OnWork = [&](TIdComponent&, TWorkMode, std::int64_t count) { progress.push_back(count); };
    s.connection.OnWorkEnd = [&](TIdComponent&, TWorkMode) { ++ended; };
    TStringStream stream;
    s.connection.ReadIntoStream(stream, 10);
    EXPECT_EQ(announced, 10);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 10);
    EXPECT_EQ(ended, 1);
}

TEST(ReadIntoStream, ABodyGoesStraightToTheStreamInLargeBlocks) {
    // Nothing buffered: no receive is limited to RecvBufferSize, none asks past the
    // count, and the bytes leave the input buffer empty.
    std::string body(300000, ' ');
    // The pattern repeats every 23 bytes, which does not divide the block size of 262144, so a
    // block written at the wrong offset changes the content and is noticed.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 23);
    Scripted s;
    s.io->data(body + "GET");
    TStringStream stream;
    s.connection.ReadIntoStream(stream, static_cast<std::int64_t>(body.size()));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 300000-byte strings on a
    // mismatch.
    EXPECT_TRUE(stream.DataString() == body);
    // The second request is the exact remainder, 37856 bytes. Asking for more would pull "GET",
    // the start of what follows the body, out of the transport.
    EXPECT_EQ(s.io->requestedSizes, (std::vector<std::int32_t>{262144, 300000 - 262144}));
    EXPECT_EQ(s.connection.InputBufferSize(), 0);
}

// A count the peer announces sizes nothing: the stream holds only what arrived.
TEST(ReadIntoStream, AnnouncedCountAllocatesNothingAhead) {
    struct Row {
        const char* name;
        std::string bytes;
        std::int64_t count;
        std::int64_t received;
    };
    // The second row announces its size in the data: the bytes 7f ff ff ff give 2147483647, and
    // the -1 makes the read take them as the count. Both rows deliver ten bytes and close, so
    // sizing the stream from the count would leave it far larger than 10.
    const Row rows[] = {
        {"a terabyte given", "0123456789", std::int64_t{1} << 40, 10},
        {"2 GiB in the size prefix", std::string("\x7f\xff\xff\xff" "0123456789", 14), -1, 10},
    };
    for (const Row& row : rows) {
        Scripted s;
        s.io->data(row.bytes).close();
        TStringStream stream;
        EXPECT_THROW(s.connection.ReadIntoStream(stream, row.count), EIdConnClosedGracefully) << row.name;
        EXPECT_EQ(stream.Size(), row.received) << row.name;
    }
}

TEST(ReadIntoStream, MaximumRefusesALargerCountAtOnceAndStopsAReadUntilClosed) {
    {
        Scripted s;
        s.io->data("abc");
        TStringStream stream;
        // The count alone exceeds the maximum, so the read is refused before the first wait and
        // the stream is left untouched.
        EXPECT_THROW(s.connection.ReadIntoStream(stream, 1001, false, 1000), ReadLimitExceeded);
        EXPECT_TRUE(s.io->waits.empty());
        EXPECT_EQ(stream.Size(), 0);
    }
    {
        Scripted s;
        // The client sends more than the count: the rest stays for the next read.
        s.io->data(std::string(1000, 'k') + "next\n");
        TStringStream stream;
        // A count equal to the maximum is allowed; the limit refuses only what lies above it.
        s.connection.ReadIntoStream(stream, 1000, false, 1000);
        EXPECT_EQ(stream.Size(), 1000);
        EXPECT_EQ(s.connection.ReadLine(), "next");
    }
    {
        // Until closed, the bytes arrive in pieces and the peer never closes: the read
        // stops as soon as more than the maximum has arrived, not at the close.
        Scripted s;
        // The second piece would bring the total to 1200, so it is refused whole: the stream keeps
        // the first 600 bytes and is not filled up to 1000. The third piece stays in the script.
        s.io->data(std::string(600, 'a')).data(std::string(600, 'b')).data("never read");
        TStringStream stream;
        EXPECT_THROW(s.connection.ReadIntoStream(stream, -1, true, 1000), ReadLimitExceeded);
        EXPECT_EQ(stream.Size(), 600);
        EXPECT_FALSE(s.io->scriptDone());
    }
    {
        Scripted s;
        // 600 + 400 meets the maximum exactly, and the close then ends the read normally.
        s.io->data(std::string(600, 'a')).data(std::string(400, 'b')).close();
        TStringStream stream;
        s.connection.ReadIntoStream(stream, -1, true, 1000);
        EXPECT_EQ(stream.Size(), 1000);
    }
}

// The empty line ends the block and is neither stored nor counted. Unstuffing removes one dot from
// a line that starts with two, so "..B" becomes ".B" while ".C" stays as it is. "BODY" has to
// remain for the next read, wherever the cuts fall.
TEST(CaptureLines, HeaderBlockSplitAtEveryPositionWithDotUnstuffing) {
    const std::string input = "A: 1\r\n..B\r\n.C\n\r\nBODY";
    for (const auto& cuts : everySplit(input.size())) {
        Scripted s;
        s.io->split(input, cuts).close();
        TStringList lines;
        EXPECT_EQ(s.connection.CaptureLines(&lines), 3) << describe(cuts);
        EXPECT_EQ(lines.Lines(), (std::vector<std::string>{"A: 1", ".B", ".C"})) << describe(cuts);
        EXPECT_EQ(s.connection.ReadUntilClosed(), "BODY") << describe(cuts);
    }
}

TEST(CaptureLines, StreamsGetCrLfAndOtherDelimitersEndTheBlock) {
    Scripted s;
    s.io->data("one\n..two\n.\nthree\n.\n");
    TStringStream stream;
    // With unstuffing off, "..two" keeps both dots. The lines arrive ended by LF alone but are
    // written to the stream with CR LF.
    EXPECT_EQ(s.connection.CaptureLines(&stream, ".", false), 2);
    EXPECT_EQ(stream.DataString(), "one\r\n..two\r\n");
    // Without a destination the lines are still read and counted, which skips a block. The "."
    // that ends it is consumed too, leaving the buffer empty.
    EXPECT_EQ(s.connection.CaptureLines(nullptr, "."), 1);
    EXPECT_EQ(s.connection.InputBufferSize(), 0);
}

TEST(CaptureLines, ByteLimitCountsTheLinesAndTheirLineEnds) {
    const std::string block = "A: 12\r\nB: 3\n\r\nrest";  // 7 + 5 bytes of lines, the empty line aside
    struct Row {
        std::int64_t maxBytes;
        bool fits;
    };
    // A limit of 0 means none, and 12 is the exact total. With 11 the second line goes over; with
    // 7 the first line uses up the limit and the second exceeds it.
    for (const Row row : {Row{0, true}, Row{12, true}, Row{11, false}, Row{7, false}}) {
        for (const auto& cuts : everySplit(block.size())) {
            Scripted s;
            s.io->split(block, cuts);
            TStringList lines;
            if (row.fits) {
                EXPECT_EQ(s.connection.CaptureLines(&lines, {}, true, row.maxBytes), 2) << row.maxBytes;
                EXPECT_EQ(lines.Lines(), (std::vector<std::string>{"A: 12", "B: 3"})) << describe(cuts);
            } else {
                EXPECT_THROW(s.connection.CaptureLines(&lines, {}, true, row.maxBytes), ReadLimitExceeded)
                    << row.maxBytes << " " << describe(cuts);
                // The line that goes over the limit must not be stored, so at most "A: 12" is in
                // the list when the exception leaves.
                EXPECT_LE(lines.Count(), 1) << row.maxBytes;
            }
        }
    }
}

TEST(DiscardInput, DropsWhatArrivesUntilAPauseACloseOrTheBound) {
    {
        Scripted s;
        // Ten and three bytes are dropped before the pause ends the call with 13. What the peer
        // sends after the pause stays in the script, which shows that the call did not wait again.
        s.io->data("0123456789").data("abc").timeout().data("after the pause");
        EXPECT_EQ(s.connection.DiscardInput(100, 200), 13);
        EXPECT_EQ(s.io->waits.back(), 200);
        EXPECT_FALSE(s.io->scriptDone());
    }
    {
        Scripted s;
        s.io->data("0123456789").close();
        // The bound of 4 falls inside a receive of ten bytes: the other six stay buffered and a
        // later read could still use them. The second call drops those six and then meets the
        // close, which it reports through its count and not by an exception.
        EXPECT_EQ(s.connection.DiscardInput(4, 200), 4);
        EXPECT_EQ(s.connection.InputBufferSize(), 6);
        EXPECT_EQ(s.connection.DiscardInput(100, 200), 6);
        EXPECT_FALSE(s.connection.IsConnected());
    }
}

TEST(InBuffer, ReleasesWhenEmptyAndCompactsAtThreshold) {
    TIdSimpleBuffer* notified = nullptr;
    std::int64_t removed = 0;
    TIdManagedBuffer buffer([&](TIdSimpleBuffer& sender, std::int64_t n) {
        notified = &sender;
        removed += n;
    });
    const std::string bytes(40000, 'b');
    buffer.Append(bytes.data(), bytes.size());
    // One byte short of the threshold, so the consumed bytes still sit in front of the unread
    // ones. The next single byte brings the offset to 32768 and triggers the move to the front.
    // Pointers into the unread data do not survive that step.
    buffer.SkipBytes(32767);
    EXPECT_EQ(buffer.ReadOffset(), 32767);
    EXPECT_EQ(buffer.Size(), 40000 - 32767);
    buffer.SkipBytes(1);
    EXPECT_EQ(buffer.ReadOffset(), 0);  // compacted
    EXPECT_EQ(buffer.Size(), 40000 - 32768);
    EXPECT_EQ(notified, &buffer);
    // The callback's counts add up to the bytes consumed, 32767 + 1; the compaction itself adds
    // nothing.
    EXPECT_EQ(removed, 32768);

    // As a stream it shows the unread bytes only.
    buffer.SkipBytes(2);
    EXPECT_EQ(buffer.Seek(0, TSeekOrigin::soBeginning), 0);
    EXPECT_EQ(buffer.Size(), 40000 - 32770);
    try {
        // Asking for one byte too many raises and removes nothing: the 7230 unread bytes can still
        // be taken in full below.
        static_cast<void>(buffer.TakeBytes(buffer.Size() + 1));
        FAIL() << "no error raised";
    } catch (const EIdNotEnoughDataInBuffer& e) {
        EXPECT_EQ(e.Message(), "Not enough data in buffer.");
    }
    EXPECT_EQ(buffer.TakeBytes(buffer.Size()).size(), 40000u - 32770u);
    EXPECT_EQ(buffer.ReadOffset(), 0);
    // Asks the base class for its size, so the check covers the storage itself and not just the
    // unread part of it.
    EXPECT_EQ(buffer.TIdSimpleBuffer::Size(), 0);

    TIdSimpleBuffer simple;
    simple.WriteText("abcdef");
    EXPECT_EQ(simple.TakeBytes(2), "ab");
    EXPECT_EQ(simple.Size(), 4);
    // Four bytes are left, so skipping five raises instead of stopping at the end.
    EXPECT_THROW(simple.SkipBytes(5), EIdNotEnoughDataInBuffer);
}

TEST(Disconnect, DropConnectionRunsItsEventsAndFreesAnOwnedHandler) {
    Scripted s;
    // This frees the owned handler, so `s.io` must not be used from here on. The connection is
    // then without a handler, and reads and writes raise EIdNotConnected rather than the error for
    // a closed peer.
    s.connection.DropConnection();
    EXPECT_EQ(s.events, (std::vector<std::string>{"Disconnecting.", "OnDisconnected", "Disconnected."}));
    EXPECT_EQ(s.connection.IOHandler(), nullptr);
    EXPECT_FALSE(s.connection.OwnsIOHandler());
    try {
        s.connection.ReadLine();
        FAIL() << "no error raised";
    } catch (const EIdNotConnected& e) {
        EXPECT_EQ(e.Message(), "Not Connected");
    }
    EXPECT_THROW(s.connection.WriteText("x"), EIdNotConnected);
    s.connection.WriteText("");  // nothing to send checks nothing
}

TEST(Disconnect, AReferencedHandlerIsClosedButKept) {
    // Declared before the connection, which holds just a pointer to it, so the handler is
    // destroyed last.
    ScriptedIOHandler handler;
    TIdTCPConnection connection;
    connection.SetIOHandler(&handler);
    EXPECT_FALSE(connection.OwnsIOHandler());
    connection.DropConnection();
    EXPECT_EQ(connection.IOHandler(), &handler);
    EXPECT_EQ(handler.shutCount, 1);
    // The handler is still set but closed, so a write raises the graceful-close error;
    // EIdNotConnected is for a connection with no handler.
    EXPECT_THROW(connection.WriteText("x"), EIdConnClosedGracefully);
}

TEST(WriteBuffer, AHeaderBlockLeavesInOneSend) {
    Scripted s;
    // A threshold of -1 gathers without limit: nothing leaves until EndBufferedWrite, which sends
    // the lines as one piece. Afterwards writes go straight out again, so "ok" makes the second
    // send.
    s.connection.BeginBufferedWrite(-1);
    s.connection.WriteLine("HTTP/1.1 200 OK");
    s.connection.WriteLine("Content-Length: 2");
    s.connection.WriteLine();
    EXPECT_TRUE(s.io->sends.empty());
    s.connection.EndBufferedWrite();
    EXPECT_EQ(s.io->sends, std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n"});
    EXPECT_FALSE(s.connection.BufferedWriteOpen());
    s.connection.WriteText("ok");
    EXPECT_EQ(s.io->sends.size(), 2u);
}

TEST(WriteBuffer, ThresholdSendsExactlyThresholdBytes) {
    Scripted s;
    std::string bytes;
    for (int i = 0; i < 251; ++i) bytes += static_cast<char>('A' + i % 26);
    s.connection.BeginBufferedWrite(100);
    // One write makes at most one threshold send: 100 of the 250 bytes leave and 150 stay
    // gathered, although that is still over the threshold. The next byte makes 151, sends another
    // 100 and leaves 51 for the final flush.
    s.connection.WriteBytes(bytes.data(), 250);
    EXPECT_EQ(s.io->sends, std::vector<std::string>{bytes.substr(0, 100)});
    s.connection.WriteBytes(bytes.data() + 250, 1);
    EXPECT_EQ(s.io->sends.back(), bytes.substr(100, 100));
    s.connection.EndBufferedWrite();
    EXPECT_EQ(s.io->sends.back(), bytes.substr(200, 51));
    EXPECT_EQ(s.io->sent(), bytes);

    s.connection.BeginBufferedWrite(-1);
    s.connection.WriteText("dropped");
    // Discarding drops the gathered text, and the EndBufferedWrite after it has nothing to send,
    // so the count stays at the three sends made before.
    s.connection.DiscardBufferedWrite();
    s.connection.EndBufferedWrite();
    EXPECT_EQ(s.io->sends.size(), 3u);
}

TEST(WriteBuffer, AFailedFlushStillEndsBufferedWriting) {
    Scripted s;
    s.io->scriptSendResults({-1}, 10054);
    s.connection.BeginBufferedWrite(-1);
    s.connection.WriteText("abc");
    // The state is reset even though the send raised. If buffering stayed open, later writes would
    // be gathered behind a flush that had already failed.
    EXPECT_THROW(s.connection.EndBufferedWrite(), EIdSocketError);
    EXPECT_FALSE(s.connection.BufferedWriteOpen());
    EXPECT_TRUE(s.connection.TransportClosed());
}

TEST(WriteBytes, PartialSendsOfferTheRestAtOnceFromTheCallersBuffer) {
    Scripted s;
    s.io->setSendLimit(1000);
    const std::string bytes(5000, 'z');
    s.connection.WriteBytes(bytes.data(), 5000, true);
    // The handler takes 1000 bytes at a time, and after each partial send the whole remainder is
    // offered again. The first address is the caller's own, so the bytes were not copied into a
    // block beforehand.
    EXPECT_EQ(s.io->offered, (std::vector<std::int32_t>{5000, 4000, 3000, 2000, 1000}));
    EXPECT_EQ(s.io->sendAddresses.front(), bytes.data());
    EXPECT_EQ(s.io->sent(), bytes);
    // An empty line still sends its CR LF, unlike WriteText with an empty text, which sends
    // nothing.
    s.connection.WriteLine("");
    EXPECT_EQ(s.io->sends.back(), "\r\n");
}

TEST(WriteBytes, SendFailuresAndThePeersClose) {
    {
        Scripted s;
        // A send that returns 0 is taken as the peer's close: it raises the graceful error and
        // runs the disconnect events, which a failing receive with an error number does not.
        s.io->scriptSendResults({0});
        EXPECT_THROW(s.connection.WriteText("abc"), EIdConnClosedGracefully);
        EXPECT_EQ(s.events, (std::vector<std::string>{"Disconnected.", "OnDisconnected"}));
    }
    for (const std::int32_t number : {10053, 10054, 10058}) {
        Scripted s;
        s.io->scriptSendResults({-1}, number);
        try {
            s.connection.WriteText("abc");
            FAIL() << "no error for " << number;
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.ErrorNumber(), number);
        }
        EXPECT_TRUE(s.connection.TransportClosed()) << number;
        EXPECT_EQ(s.io->shutCount, 1) << number;
    }
    {
        Scripted s;
        // This number is not among those that end the connection, so the error is raised but the
        // transport stays usable.
        s.io->scriptSendResults({-1}, 10055);
        EXPECT_THROW(s.connection.WriteText("abc"), EIdSocketError);
        EXPECT_TRUE(s.connection.IsConnected());
    }
    {
        // Known to be closed: a write raises even with unread input.
        Scripted s;
        s.io->data("unread").close();
        // This read is what learns of the close. The unread bytes delay the error for reads, but
        // not for the write below.
        EXPECT_EQ(s.connection.ReadLine(), "");
        EXPECT_THROW(s.connection.WriteText("x"), EIdConnClosedGracefully);
    }
}

TEST(WriteFromStream, AllFromPositionCountAndSizePrefix) {
    Scripted s;
    s.connection.SetSendBufferSize(100);
    std::string body;
    for (int i = 0; i < 256; ++i) body += static_cast<char>(i);
    TStringStream stream(body);
    stream.SetPosition(50);
    // Sending the whole stream ignores the position of 50. The prefix holds the size, 256, most
    // significant byte first, and goes out as a send of its own.
    s.connection.WriteFromStream(stream, true, true);
    EXPECT_EQ(s.io->sent(), std::string("\x00\x00\x01\x00", 4) + body);
    EXPECT_EQ(s.io->sends.size(), 4u);  // prefix, then 100, 100, 56

    s.io->sends.clear();
    stream.SetPosition(200);
    // Without the first flag the transfer runs from the current position to the end, here 56 bytes
    // from 200 on.
    s.connection.WriteFromStream(stream, false);
    EXPECT_EQ(s.io->sent(), body.substr(200));

    s.io->sends.clear();
    stream.SetPosition(10);
    s.connection.WriteFromStream(stream, false, false, 5);
    EXPECT_EQ(s.io->sent(), body.substr(10, 5));

    stream.SetPosition(250);
    try {
        // Six bytes remain from position 250, so a count of 10 cannot be met and the write raises
        // instead of ending short without notice.
        s.connection.WriteFromStream(stream, false, false, 10);
        FAIL() << "no error raised";
    } catch (const EIdNoDataToRead& e) {
        EXPECT_EQ(e.Message(), "No data to read.");
    }
}

TEST(WriteFromStream, CountsWriteWorkInOneBracket) {
    Scripted s;
    s.connection.SetSendBufferSize(100);
    std::vector<std::int32_t> progress;
    std::int32_t announced = -1;
    s.connection.OnWorkBegin = [&](TIdComponent&, TWorkMode mode, std::int64_t max) {
        if (mode == TWorkMode::wmWrite) announced = max;
    };
    s.connection.OnWork = [&](TIdComponent&, TWorkMode, std::int64_t count) { progress.push_back(count); };
    TStringStream stream(std::string(250, 'w'));
    s.connection.WriteFromStream(stream);
    EXPECT_EQ(announced, 250);
    // The values are running totals of the 100-byte blocks, with the last one equal to the
    // announced size.
    EXPECT_EQ(progress, (std::vector<std::int32_t>{100, 200, 250}));
    // Plain writes outside a transfer report no progress, so the list does not grow.
    s.connection.WriteText("outside a bracket");
    EXPECT_EQ(progress.size(), 3u);
}

// An intercept that records what it sees and may change the bytes.
struct Recorder : TIdConnectionIntercept {
    // The recorders share one log through a reference, so the order between them can be checked.
    // The log must outlive them, and the callbacks capture `this`, so a recorder must stay in
    // place.
    Recorder(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(l) {
        OnSend = [this](TIdConnectionIntercept&, TStream& stream) {
            log.push_back(name + " send");
            if (appendOnSend) {
                // Moves to the end first, so the '+' is added after the outgoing bytes and does
                // not overwrite them.
                stream.Seek(0, TSeekOrigin::soEnd);
                stream.WriteText("+");
            }
        };
        OnReceive = [this](TIdConnectionIntercept&, TStream&) { log.push_back(name + " receive"); };
        OnDisconnect = [this](TIdConnectionIntercept&) { log.push_back(name + " disconnect"); };
    }
    std::string name;
    std::vector<std::string>& log;
    bool appendOnSend = false;
};

TEST(Intercept, ChainOrderAndChangedSizes) {
    std::vector<std::string> log;
    Recorder outer("A", log);
    Recorder inner("B", log);
    // Outgoing bytes pass A and then B; incoming bytes and the disconnect run the other way, B
    // first. An intercept that transforms data can thus undo on receive, in reverse order, what
    // the chain did on send.
    outer.SetNextIntercept(&inner);
    inner.appendOnSend = true;
    Scripted s;
    s.connection.SetIntercept(&outer);
    s.io->data("in\n");

    s.connection.WriteText("abc");
    EXPECT_EQ(s.io->sent(), "abc+");  // n + 1 bytes for a write of n
    EXPECT_EQ(s.connection.ReadLine(), "in");
    s.connection.CloseTransport();
    EXPECT_EQ(log, (std::vector<std::string>{"A send", "B send", "B receive", "A receive", "B disconnect",
                                             "A disconnect"}));
}

TEST(Intercept, ReceivedBytesMayBeReplaced) {
    struct Upper : TIdConnectionIntercept {
        Upper() {
            OnReceive = [](TIdConnectionIntercept&, TStream& stream) {
                std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
                stream.ReadBuffer(bytes.data(), bytes.size());
                // The cast to unsigned char is needed because toupper is undefined for negative
                // values, which a plain char can hold.
                for (auto& c : bytes) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                // Empties the stream and rewinds it before writing, so the new text replaces the
                // received bytes. "ab\n" becomes "AB\nAB\n", which gives the connection two lines
                // from one receive.
                stream.SetSize(0);
                stream.SetPosition(0);
                stream.WriteText(bytes + bytes);
            };
        }
    };
    Scripted s;
    s.connection.AdoptIntercept(std::make_unique<Upper>());
    s.io->data("ab\n");
    EXPECT_EQ(s.connection.ReadLine(), "AB");
    EXPECT_EQ(s.connection.ReadLine(), "AB");
}

// Installing an intercept wraps the handler at one point: every send and receive passes
// it, a file body included, and removing it unwraps, after which it sees nothing more.
TEST(Intercept, InstalledSeesEverySendAndReceiveAndRemovedUnwraps) {
    std::vector<std::string> log;
    // Declared before the connection, which keeps a plain pointer to it, so the recorder is still
    // alive when the connection is destroyed.
    Recorder recorder("R", log);
    Scripted s;
    EXPECT_EQ(s.connection.TransportHandler(), s.io);
    s.connection.SetIntercept(&recorder);
    // The wrapper shows up only through TransportHandler; IOHandler keeps returning the handler
    // that was installed, so callers holding it are not affected.
    auto* wrapper = dynamic_cast<InterceptingIOHandler*>(s.connection.TransportHandler());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(&wrapper->Inner(), s.io);
    EXPECT_EQ(s.connection.IOHandler(), s.io);
    s.io->data("one\n").data("two\n");

    s.connection.WriteText("a");
    s.connection.BeginBufferedWrite(-1);
    s.connection.WriteLine("b");
    s.connection.WriteLine("c");
    s.connection.EndBufferedWrite();  // one send of the gathered lines
    TStringStream body("body");
    s.connection.WriteFromStream(body);
    EXPECT_EQ(s.connection.ReadLine(), "one");
    EXPECT_EQ(s.connection.ReadLine(), "two");
    // Three sends: "a", the gathered "b" and "c" lines, and the body. The two lines arrive as
    // separate script steps, hence two receives.
    EXPECT_EQ(log, (std::vector<std::string>{"R send", "R send", "R send", "R receive", "R receive"}));

    s.connection.SetIntercept(nullptr);
    EXPECT_EQ(s.connection.TransportHandler(), s.io);
    s.io->data("three\n");
    s.connection.WriteText("d");
    EXPECT_EQ(s.connection.ReadLine(), "three");
    s.connection.CloseTransport();
    // The write, the read and the close after the removal left no entry: the log still holds the
    // five from before.
    EXPECT_EQ(log.size(), 5u);
    EXPECT_EQ(s.io->sent(), "ab\r\nc\r\nbodyd");
}

// Bytes an intercept adds beyond what one receive asked for are kept for the next.
TEST(Intercept, GrownReceiveLargerThanTheAskIsHandedOutInTurn) {
    struct Doubler : TIdConnectionIntercept {
        Doubler() {
            OnReceive = [](TIdConnectionIntercept&, TStream& stream) {
                std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
                stream.ReadBuffer(bytes.data(), bytes.size());
                std::string doubled;
                // Doubles all bytes but the line ends, so the number of lines stays the same while
                // the data outgrows the space the receive offered.
                for (const char c : bytes) doubled += c == '\n' ? std::string(1, c) : std::string(2, c);
                stream.SetSize(0);
                stream.SetPosition(0);
                stream.WriteText(doubled);
            };
        }
    };
    Scripted s;
    s.connection.AdoptIntercept(std::make_unique<Doubler>());
    // Each receive asks for the idle block at most; doubled, half of it waits.
    s.io->data(std::string(3000, 'x') + "\nab\n");
    // The 3000 bytes come back as 6000 without loss or reordering, and the "aabb" after them shows
    // that the kept bytes continue into the next line.
    EXPECT_EQ(s.connection.ReadLine(), std::string(6000, 'x'));
    EXPECT_EQ(s.connection.ReadLine(), "aabb");
    EXPECT_TRUE(s.io->waits.size() >= 2u);
}

// The peer thread attaches the server's intercept while shutdown may already be
// closing the transport from another thread (a race the thread sanitizer sees).
TEST(Intercept, AttachedWhileAnotherThreadClosesTheTransport) {
    Scripted s;
    // Either thread may go first, and both orders must end the same way: transport closed,
    // intercept attached. The join comes before the checks, so the close has finished by the time
    // they run.
    std::thread closer([&s] { s.connection.CloseTransport(); });
    s.connection.AdoptIntercept(std::make_unique<TIdConnectionIntercept>());
    closer.join();
    EXPECT_TRUE(s.connection.TransportClosed());
    EXPECT_NE(s.connection.Intercept(), nullptr);
}

}  // namespace
}  // namespace tarvex
