/*
 * Checks the values that let a client reuse its copy of a document: HTTP dates, the entity tag and
 * changed second of a file, and the decisions made from them. The tests build on each other, as
 * the header tests use FormatGmtHttpDate to write dates around one fixed second. Times are passed
 * in as plain numbers, so no result depends on the clock or on a real file.
 */
#include "book/DocumentValidators.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "text/IdGlobal.h"

namespace tarvex::detail {
namespace {

TEST(DocumentValidators, HttpDatesBothWays) {
    struct Row {
        std::int64_t second;
        const char* text;
    };
    // The rows include both century cases: 2000 has a 29 February, while 2100 has none, so its 1
    // March comes a day earlier than a plain four-year rule would put it.
    const Row rows[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {1798761599, "Thu, 31 Dec 2026 23:59:59 GMT"},
        {4107542400, "Mon, 01 Mar 2100 00:00:00 GMT"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FormatGmtHttpDate(row.second), row.text);
        EXPECT_EQ(SecondOfHttpDate(row.text), row.second) << row.text;
    }
    // The older forms a client may still send, and a date with an offset.
    EXPECT_EQ(SecondOfHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
    // This form carries no zone and is read as GMT.
    EXPECT_EQ(SecondOfHttpDate("Sun Nov  6 08:49:37 1994"), 784111777);
    // 17:49:37 less the nine hours of the offset is 08:49:37 GMT.
    EXPECT_EQ(SecondOfHttpDate("Sun, 06 Nov 1994 17:49:37 +0900"), 784111777);
    // Text that is no date must give nullopt, not 0, because 0 is a real date in the table above.
    EXPECT_EQ(SecondOfHttpDate("yesterday"), std::nullopt);
    EXPECT_EQ(SecondOfHttpDate(""), std::nullopt);
}

TEST(DocumentValidators, TheTagSeesEveryChangeOfTheFile) {
    FileStatus base;
    base.kind = PathKind::file;
    base.size = 6;
    // In nanoseconds: 0.1 s past second 1700000000. The half second added below gives 0.6 s, so
    // the whole second stays the same and only the tag can show the change.
    base.modified = 1700000000'100000000;
    base.inode = 42;
    FileStatus sameSecond = base;
    sameSecond.modified += 500000000;
    FileStatus otherSize = base;
    otherSize.size = 7;
    FileStatus otherFile = base;
    otherFile.inode = 43;
    std::set<std::string> tags;
    // The set drops equal tags, so its size reaches 4 only if each of the four statuses has a tag
    // of its own.
    for (const FileStatus& status : {base, sameSecond, otherSize, otherFile}) {
        const DocumentValidators validators = ValidatorsOf(status, 1800000000);
        EXPECT_EQ(validators.entityTag.front(), '"');
        EXPECT_EQ(validators.entityTag.back(), '"');
        EXPECT_EQ(validators.modifiedSecond, 1700000000);
        tags.insert(validators.entityTag);
    }
    EXPECT_EQ(tags.size(), 4u);
    // A file dated in the future is announced as changed now.
    EXPECT_EQ(ValidatorsOf(base, 1600000000).modifiedSecond, 1600000000);
}

TEST(DocumentValidators, ConditionalHeaders) {
    const DocumentValidators file{"\"6-a-2a\"", 1000000};
    const std::string at = FormatGmtHttpDate(1000000);
    struct Row {
        const char* what;
        std::string ifNoneMatch;
        std::string ifModifiedSince;
        bool current;
    };
    // A tag, when sent, decides alone: with "x" the matching date is not enough. Without a tag, a
    // date at or after the file's second 1000000 makes the copy current.
    const Row rows[] = {
        {"nothing asked", "", "", false},
        {"the tag", "\"6-a-2a\"", "", true},
        {"weak form of the tag", "W/\"6-a-2a\"", "", true},
        {"in a list", "\"x\" , \"6-a-2a\"", "", true},
        {"star", "*", "", true},
        {"another tag", "\"6-a-2b\"", "", false},
        {"unquoted", "6-a-2a", "", false},
        {"the tag wins over the date", "\"x\"", at, false},
        {"the same date", "", at, true},
        {"a later date", "", FormatGmtHttpDate(1000001), true},
        {"an earlier date", "", FormatGmtHttpDate(999999), false},
        {"an unreadable date", "", "soon", false},
        {"blank headers", "  ", " ", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ClientCopyIsCurrent(row.ifNoneMatch, row.ifModifiedSince, file), row.current) << row.what;
    }
}

TEST(DocumentValidators, IfRange) {
    const DocumentValidators file{"\"6-a-2a\"", 1000000};
    const std::string at = FormatGmtHttpDate(1000000);
    struct Row {
        const char* what;
        std::string ifRange;
        std::int64_t now;
        bool holds;
    };
    // Stricter than the table above: a weak tag fails, and a date must equal the file's second, so
    // 1000005 fails too. Even an equal date holds only once that second is over, since the file
    // could change again within it: now 1000001 passes, 1000000 does not.
    const Row rows[] = {
        {"none", "", 1000001, true},
        {"the tag", "\"6-a-2a\"", 1000001, true},
        {"the weak tag", "W/\"6-a-2a\"", 1000001, false},
        {"another tag", "\"x\"", 1000001, false},
        {"the date, the file older than this second", at, 1000001, true},
        {"the date, the file changed this second", at, 1000000, false},
        {"a later date", FormatGmtHttpDate(1000005), 1000010, false},
        {"unreadable", "then", 1000001, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IfRangeHolds(row.ifRange, file, row.now), row.holds) << row.what;
    }
}

}  // namespace
}  // namespace tarvex::detail
