/*
 * Exercises the streams through their shared interface, then what is particular to each: text
 * access, read-only files, shared bytes and descriptor ownership. Read and Write report how much
 * they moved and may fall short, whereas ReadBuffer and WriteBuffer raise when the full count is
 * not met. A position may lie past the end; reading there gives no bytes, and in a writable stream
 * a write extends the data up to it.
 */
#include "text/Streams.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <unistd.h>

#include "errors/IdException.h"
#include "test_support/TempFolder.h"

namespace tarvex {
namespace {

// The memory and string streams share one contract.
template <class Stream>
class ByteStreamTest : public ::testing::Test {};
using ByteStreams = ::testing::Types<TMemoryStream, TStringStream>;
// The suite has to be bound to its types before the TYPED_TEST bodies, each of which then runs
// once per stream type.
TYPED_TEST_SUITE(ByteStreamTest, ByteStreams);

TYPED_TEST(ByteStreamTest, WriteSeekReadAndResize) {
    TypeParam stream;
    stream.WriteText("hello world");
    EXPECT_EQ(stream.Size(), 11);
    EXPECT_EQ(stream.Position(), 11);
    stream.SetPosition(6);
    stream.WriteText("W");  // overwrites in place
    // Five back from the end of 11 bytes is 6. The overwrite left the size alone, so the read
    // finds "World".
    EXPECT_EQ(stream.Seek(-5, TSeekOrigin::soEnd), 6);
    char buffer[16] = {};
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 5U);
    EXPECT_EQ(std::string(buffer, 5), "World");
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0U);  // at the end
    EXPECT_EQ(stream.Seek(-100, TSeekOrigin::soCurrent), 0);  // never before the start

    stream.SetPosition(20);  // past the end: reads give nothing, a write fills the gap
    EXPECT_EQ(stream.Read(buffer, 1), 0U);
    stream.WriteText("!");
    // The byte lands at index 20, so the size is 21 and the gap from 11 to 19 now belongs to the
    // stream.
    EXPECT_EQ(stream.Size(), 21);
    stream.SetSize(5);
    // Shrinking pulls the position back from 21 to the new end.
    EXPECT_EQ(stream.Position(), 5);
    stream.SetPosition(0);
    EXPECT_THROW(stream.ReadBuffer(buffer, 6), EReadError);
    // The position is set again so the next read does not depend on where the failed one left it.
    stream.SetPosition(0);
    stream.ReadBuffer(buffer, 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
}

TYPED_TEST(ByteStreamTest, CopyFromWholeAndPart) {
    TStringStream source("0123456789");
    TypeParam target;
    source.SetPosition(7);
    // A count of 0 ignores the source's position 7. A nonzero count starts at the current
    // position, hence the reset to 2 before the next copy.
    EXPECT_EQ(target.CopyFrom(source, 0), 10);  // 0: the whole source from its start
    source.SetPosition(2);
    EXPECT_EQ(target.CopyFrom(source, 3), 3);
    // The second copy goes on where the first ended in the target: 10 + 3 bytes.
    EXPECT_EQ(target.Size(), 13);
    TStringStream shortSource("ab");
    EXPECT_THROW(target.CopyFrom(shortSource, 5), EReadError);
}

TEST(StringStream, DataStringAndReadString) {
    TStringStream stream("abc");
    // Text given to the constructor is ready for reading from the start, while WriteText leaves
    // the position behind what it wrote.
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.ReadString(2), "ab");
    // Asking for more than is left gives the rest without raising. The position is then at the
    // end, so the next write appends.
    EXPECT_EQ(stream.ReadString(5), "c");
    stream.WriteText("de");
    EXPECT_EQ(stream.DataString(), "abcde");
    // Room made ahead changes nothing a reader sees; the text taken leaves the stream empty.
    stream.Reserve(1 << 20);
    EXPECT_EQ(stream.Size(), 5);
    EXPECT_EQ(stream.TakeDataString(), "abcde");
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Position(), 0);
    stream.WriteText("f");
    EXPECT_EQ(stream.DataString(), "f");
}

TEST(FileStream, ReadsAndNeverWrites) {
    const TempFolder folder;
    const std::string path = folder.writeFile("book/page.html", "<html>").string();
    EXPECT_EQ(FileHandle().Valid(), false);
    TFileStream file(path);
    EXPECT_EQ(file.Size(), 6);
    // Write reports refusal as a count of 0, and WriteBuffer turns that short count into an
    // exception.
    EXPECT_EQ(file.Write("x", 1), 0U);
    EXPECT_THROW(file.WriteBuffer("x", 1), EWriteError);
    EXPECT_THROW(file.SetSize(0), EStreamError);
    TMemoryStream copy;
    copy.CopyFrom(file, 0);
    EXPECT_EQ(std::string(copy.Memory(), 6), "<html>");
    // The copy left the file at its end, so the position is set again; from 2, four of the six
    // bytes remain.
    file.SetPosition(2);
    char buffer[8];
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 4U);
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0U);

    TMemoryStream loaded;
    loaded.LoadFromFile(path);
    EXPECT_EQ(loaded.Size(), 6);
    // Loading rewinds to the start, unlike CopyFrom, which leaves the target after the copied
    // bytes.
    EXPECT_EQ(loaded.Position(), 0);
}

// The position is the stream's own, and the span a transport sends from follows it.
TEST(FileStream, PositionAndFileSpanAreTheStreamsOwn) {
    const TempFolder folder;
    const std::string path = folder.writeFile("f.bin", "0123456789").string();
    TFileStream file(path);
    EXPECT_EQ(file.Seek(-3, TSeekOrigin::soEnd), 7);
    char buffer[4] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 3u);
    EXPECT_EQ(std::string(buffer, 3), "789");
    file.SetPosition(4);
    const std::optional<FileSpan> span = file.FileSpanFromPosition();
    // A fatal check, because the span is dereferenced below.
    ASSERT_TRUE(span);
    EXPECT_EQ(span->offset, 4);
    EXPECT_EQ(span->count, 6);
    file.SetPosition(50);
    // Past the end the count is held at 0 instead of becoming 10 - 50 = -40, and there is still a
    // span.
    EXPECT_EQ(file.FileSpanFromPosition()->count, 0);
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
    // A stream with no file behind it has no span, so its bytes have to be obtained by reading.
    EXPECT_FALSE(TStringStream("x").FileSpanFromPosition());
}

TEST(SharedBytesStream, ManyReadersOfOneBlockEachWithItsPosition) {
    // The block is constant and shared by pointer, so neither stream can change what the other
    // reads; each keeps just its own position.
    const auto bytes = std::make_shared<const std::string>("shared bytes");
    TSharedBytesStream first(bytes);
    TSharedBytesStream second(bytes);
    char buffer[6] = {};
    EXPECT_EQ(first.Read(buffer, 6), 6u);
    EXPECT_EQ(std::string(buffer, 6), "shared");
    EXPECT_EQ(second.Rest(), "shared bytes");
    EXPECT_EQ(first.Rest(), " bytes");
    EXPECT_EQ(first.Size(), 12);
    EXPECT_THROW(first.WriteBuffer("x", 1), EWriteError);
    EXPECT_EQ(*bytes, "shared bytes");
    EXPECT_EQ(first.Seek(100, TSeekOrigin::soBeginning), 100);
    EXPECT_EQ(first.Rest(), "");
    EXPECT_EQ(first.Read(buffer, 6), 0u);
    // Comparing addresses shows that the block itself is held, not a copy with equal text.
    EXPECT_EQ(first.Bytes().get(), bytes.get());
}

TEST(FileStream, OpenFailuresRaiseWithTheName) {
    const TempFolder folder;
    folder.makeFolder("dir");
    // The folder matters as a case because POSIX lets a directory be opened for reading, so a
    // successful open alone does not prove there is a file.
    for (const std::string& name : {folder.folder() + "missing.html", folder.folder() + "dir"}) {
        try {
            TFileStream file(name);
            ADD_FAILURE() << "opened: " << name;
        } catch (const EFOpenError& e) {
            // The handler's 500 answer carries this text as its body.
            EXPECT_EQ(e.Message().rfind("Cannot open file \"" + name + "\". ", 0), 0u) << e.Message();
        }
    }
}

TEST(FileHandle, MoveHandsOverTheDescriptor) {
    const TempFolder folder;
    const std::string path = folder.writeFile("f", "x").string();
    TFileStream keepAlive(path);  // only to have a real file open below
    // A duplicate is used so that closing it at the end leaves the process's standard input open.
    FileHandle first(::dup(0));
    ASSERT_TRUE(first.Valid());
    const int fd = first.Get();
    // The source must give up its descriptor, or both destructors would close the same number.
    FileHandle second(std::move(first));
    EXPECT_FALSE(first.Valid());  // NOLINT(bugprone-use-after-move): moved-from state is defined
    EXPECT_EQ(second.Get(), fd);
    // Release hands the number over without closing it, so a new owner has to take it or it leaks.
    const int released = second.Release();
    EXPECT_FALSE(second.Valid());
    FileHandle third(released);  // closes it again at the end
}

}  // namespace
}  // namespace tarvex
