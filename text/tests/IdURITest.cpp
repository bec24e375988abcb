/*
 * Checks how addresses are decoded and split into parts, and how folder paths are ordered.
 * Decoding turns escapes into raw bytes and drops the ones it cannot read. Splitting first turns
 * backslashes into slashes, then follows different rules for a full address with a protocol and
 * for a bare path. One object can be split again and must keep nothing from the address before.
 */
#include "text/IdURI.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvex {
namespace {

TEST(DecodeURL, Table) {
    struct Row {
        std::string source;
        std::string decoded;
    };
    // An escape uses up the two characters after its "%" even when they are no hex digits, and
    // then gives nothing: in "%%41" the pair is "%4", so "1" is left. A zero byte is dropped as
    // well, but a single digit at the end still counts, so "%4" gives byte 4.
    const Row rows[] = {
        {"a+b%20c", "a b c"},
        {"%41%62", "Ab"},
        {"%2B", "+"},
        {"%2b", "+"},
        {"x%zzy", "xy"},
        {"x%00y", "xy"},
        {"%%41", "1"},
        {"abc%", "abc"},
        {"abc%4", std::string("abc\x04", 4)},
        {"%C7%D1", "\xC7\xD1"},  // bytes, never a character set's decoding
        {"%ff%FF", "\xFF\xFF"},
        {"%+1x", "x"},         // "+" turned blank first: not a hex digit
        {"%-1x", "x"},
        {"%$1x", "x"},
        {"%0x1", "1"},
        {"a%26b", "a&b"},
        {"", ""},
        {"/book/page%201.html", "/book/page 1.html"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(TIdURI::DecodeURL(row.source), row.decoded) << "source: " << row.source;
    }
}

// A path keeps its "+"; its escapes read as DecodeURL reads them.
TEST(DecodePath, Table) {
    struct Row {
        std::string source;
        std::string decoded;
    };
    // The "+" must survive here because it can be part of a file name, as in "/C++.html".
    const Row rows[] = {
        {"/C++.html", "/C++.html"},
        {"/a+b%20c", "/a+b c"},
        {"%2B%2b", "++"},
        {"x%zzy", "xy"},
        {"abc%", "abc"},
        {"%C7%D1", "\xC7\xD1"},
        {"", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(TIdURI::DecodePath(row.source), row.decoded) << "source: " << row.source;
    }
}

// Rows are filled by position and all fields are strings, so moving a field would shift the
// expected values without a compile error.
struct SplitRow {
    std::string uri;
    std::string protocol, userName, password, host, port, path, document, params, bookmark;
};

TEST(SplitURI, Table) {
    const SplitRow rows[] = {
        {"/book/page1.html", "", "", "", "", "", "/book/", "page1.html", "", ""},
        {"page.html", "", "", "", "", "", "", "page.html", "", ""},
        {"/", "", "", "", "", "", "/", "", "", ""},
        {"", "", "", "", "", "", "", "", "", ""},
        {"/a=b/c.html", "", "", "", "", "", "/a=b/", "c.html", "", ""},  // no "?": "=" is a name's
        {"/x=y.html", "", "", "", "", "", "/", "x=y.html", "", ""},
        {"/a=b.html?c=d", "", "", "", "", "", "/", "a=b.html", "?c=d", ""},
        {"web://host/a=b.html", "web", "", "", "host", "", "/", "a=b.html", "", ""},
        {"/a/b.html?x=1&y=/z", "", "", "", "", "", "/a/", "b.html", "?x=1&y=/z", ""},
        {"/a/b.html?x=1#top", "", "", "", "", "", "/a/", "b.html", "?x=1", "top"},
        {"/a/page#part", "", "", "", "", "", "/a/", "page#part", "", ""},
        {"web://host:8093/a/b.html?x=1#frag", "web", "", "", "host", "8093", "/a/", "b.html", "?x=1", "frag"},
        {"web://host/doc#frag", "web", "", "", "host", "", "/", "doc", "", "frag"},
        {"web://user@host/", "web", "user", "", "host", "", "/", "", "", ""},
        {"web://user:pw:x@host:1/", "web", "user", "pw:x", "host", "1", "/", "", "", ""},
        {"web://:pw@host/", "web", "", "", "host", "", "/", "", "", ""},
        {"web://host", "web", "", "", "host", "", "/", "", "", ""},
    };
    for (const SplitRow& row : rows) {
        const TIdURI uri(row.uri);
        EXPECT_EQ(uri.UriProtocol(), row.protocol) << row.uri;
        EXPECT_EQ(uri.UriUserName(), row.userName) << row.uri;
        EXPECT_EQ(uri.UriPassword(), row.password) << row.uri;
        EXPECT_EQ(uri.UriHost(), row.host) << row.uri;
        EXPECT_EQ(uri.UriPort(), row.port) << row.uri;
        EXPECT_EQ(uri.UriPath(), row.path) << row.uri;
        EXPECT_EQ(uri.UriDocument(), row.document) << row.uri;
        EXPECT_EQ(uri.UriParams(), row.params) << row.uri;
        EXPECT_EQ(uri.UriBookmark(), row.bookmark) << row.uri;
        // The text stays as given, even where a part was dropped or a path of "/" was filled in.
        EXPECT_EQ(uri.UriText(), row.uri) << row.uri;
    }
}

TEST(SplitURI, BackslashesBecomeSlashes) {
    const TIdURI uri("\\book\\page.html");
    EXPECT_EQ(uri.UriText(), "/book/page.html");
    EXPECT_EQ(uri.UriPath(), "/book/");
    EXPECT_EQ(uri.UriDocument(), "page.html");
}

TEST(SplitURI, ReusedObjectForgetsTheLastSplit) {
    TIdURI uri("web://u:p@h:1/a/b?c#d");
    // A bare path has no user, host or port to store, so the old ones would remain if SplitURI did
    // not clear them first.
    uri.SplitURI("/x.html");
    EXPECT_EQ(uri.UriProtocol(), "");
    EXPECT_EQ(uri.UriUserName(), "");
    EXPECT_EQ(uri.UriHost(), "");
    EXPECT_EQ(uri.UriPort(), "");
    EXPECT_EQ(uri.UriParams(), "");
    EXPECT_EQ(uri.UriBookmark(), "");
    EXPECT_EQ(uri.UriDocument(), "x.html");
}

TEST(NormalizeSlashes, TrailBytesStay) {
    LeadByteTable korean;
    korean.SetRange(0x81, 0xFE);
    std::string text = "\\a\x95\\b\\";  // 0x95 0x5C is one character
    // The second byte of a pair can have the value of a backslash, and changing it would turn the
    // character into another one. With the empty table below, the same byte is a plain backslash
    // and becomes a slash.
    detail::NormalizeSlashes(text, korean);
    EXPECT_EQ(text, "/a\x95\\b/");
    std::string plain = "\\a\x95\\b\\";
    detail::NormalizeSlashes(plain, LeadByteTable());
    EXPECT_EQ(plain, "/a\x95/b/");
    // A lead byte at the very end has no second byte, so it must stay as it is without a read past
    // the end.
    std::string endsInLead = "a\\\x95";
    detail::NormalizeSlashes(endsInLead, korean);
    EXPECT_EQ(endsInLead, "a/\x95");
}

TEST(FolderOrder, FoldersAreLaidOutSegmentBySegment) {
    // Compared byte by byte, "." sorts before "/" and "a.png" would come first. By segments "a" is
    // compared with "a.png", and the shorter name wins.
    EXPECT_TRUE(detail::BeforeInFolderOrder("/b/a/z.css", "/b/a.png"));  // a folder's files before "a.png"'s neighbours
    EXPECT_TRUE(detail::BeforeInFolderOrder("/b/_static/x", "/b/a.png"));
    EXPECT_TRUE(detail::BeforeInFolderOrder("/b/a", "/b/a/b"));
    // Equal paths must give false, as sorting needs a strict order.
    EXPECT_FALSE(detail::BeforeInFolderOrder("/b/a", "/b/a"));
}

}  // namespace
}  // namespace tarvex
