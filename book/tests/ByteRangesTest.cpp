/*
 * Checks how a Range header is turned into byte positions, and that a stream cut from another one
 * keeps to its part. The parser runs over a table of headers against one file size. The slice is
 * then read, repositioned and written to, with digits as content so that each byte names its own
 * offset in the source.
 */
#include "book/ByteRanges.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "errors/IdException.h"
#include "text/Streams.h"

namespace tarvex::detail {
namespace {

TEST(ByteRanges, FormsOfOneRange) {
    using Kind = ByteRange::Kind;
    struct Row {
        const char* header;
        Kind kind;
        std::int64_t first;
        std::int64_t last;
    };
    // A file of 1000 bytes.
    const Row rows[] = {
        {"bytes=500-", Kind::part, 500, 999},
        {"bytes=100-199", Kind::part, 100, 199},
        {"bytes=0-0", Kind::part, 0, 0},
        {"bytes=999-", Kind::part, 999, 999},
        {"bytes=-300", Kind::part, 700, 999},
        {"bytes=-5000", Kind::part, 0, 999},
        {"bytes=900-5000", Kind::part, 900, 999},
        {" Bytes = 10 - 19 ", Kind::part, 10, 19},
        {"", Kind::whole, 0, 0},
        {"bytes=0-1,5-9", Kind::whole, 0, 0},
        {"bytes=0-1,", Kind::whole, 0, 0},
        {"bytes=abc", Kind::whole, 0, 0},
        {"bytes=20-10", Kind::whole, 0, 0},
        {"bytes=-", Kind::whole, 0, 0},
        {"bytes=+1-2", Kind::whole, 0, 0},
        {"bytes=1-2x", Kind::whole, 0, 0},
        {"items=0-10", Kind::whole, 0, 0},
        {"bytes 0-10", Kind::whole, 0, 0},
        {"bytes=1000-", Kind::unsatisfiable, 0, 0},
        {"bytes=5000-6000", Kind::unsatisfiable, 0, 0},
        {"bytes=-0", Kind::unsatisfiable, 0, 0},
        // Numbers past 64 bits lie beyond any file.
        {"bytes=1234567890123456789-", Kind::unsatisfiable, 0, 0},
        {"bytes=99999999999999999999-", Kind::unsatisfiable, 0, 0},
        {"bytes=10-99999999999999999999", Kind::part, 10, 999},
        {"bytes=-99999999999999999999", Kind::part, 0, 999},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.header);
        const ByteRange range = ParseSingleByteRange(row.header, 1000);
        EXPECT_EQ(range.kind, row.kind);
        // The zeros in the whole and unsatisfiable rows are only fillers: positions are compared
        // for a part alone.
        if (row.kind == Kind::part) {
            EXPECT_EQ(range.first, row.first);
            EXPECT_EQ(range.last, row.last);
            // Both ends are inclusive, hence the added one: 100-199 is 100 bytes and 0-0 is one
            // byte.
            EXPECT_EQ(range.Length(), row.last - row.first + 1);
        }
    }
}

// A slice reads and seeks only inside its bytes, also when read in small pieces.
TEST(ByteRanges, SliceShowsOnlyItsBytes) {
    auto source = std::make_unique<TStringStream>(std::string("0123456789"));
    // Offset 3 and length 4 select "3456"; the source is moved in, so it must not be used here
    // afterwards.
    const std::unique_ptr<TStream> slice = SliceOfStream(std::move(source), 3, 4);
    EXPECT_EQ(slice->Size(), 4);
    std::string read;
    char piece[3];
    // Four bytes through a piece of three arrive as 3, then 1; the read that returns 0 ends the
    // loop.
    for (std::size_t got = slice->Read(piece, 3); got > 0; got = slice->Read(piece, 3)) {
        read.append(piece, got);
    }
    EXPECT_EQ(read, "3456");
    slice->SetPosition(2);
    char two[8] = {};
    // Position 2 counts from the slice's start, so it is '5'; eight bytes are asked for but only
    // two remain, although the source goes on to '9'.
    EXPECT_EQ(slice->Read(two, sizeof two), 2u);
    EXPECT_EQ(std::string(two, 2), "56");
    // The end is the slice's own: 4 - 1 = 3, which is '6' and not the source's last digit.
    EXPECT_EQ(slice->Seek(-1, TSeekOrigin::soEnd), 3);
    EXPECT_EQ(slice->Read(two, sizeof two), 1u);
    EXPECT_EQ(two[0], '6');
    EXPECT_THROW(slice->Write("x", 1), EStreamError);
}

}  // namespace
}  // namespace tarvex::detail
