/*
 * Checks where an HTML page is cut into pieces that are parsed one at a time. The first two tests
 * call NextHtmlPiece on strings built to lie at or just past its limits of nesting, size and
 * attributes. The last one runs ReadPagePieces over a stream and checks that a reference found in
 * a later piece still has its place in the whole page.
 */
#include "links/HtmlPieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/Streams.h"

namespace tarvex {
namespace {

std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

TEST(HtmlPieces, APieceEndsWhereTheNestingOrTheSizeRunsOut) {
    // Ten past the limit, so a row whose elements wrongly counted as open would be cut early; the
    // nested row ends after kHtmlPieceDepth tags of five bytes.
    const std::size_t deep = kHtmlPieceDepth + 10;
    // Eight bytes a copy: with kHtmlPieceBytes a multiple of 8, the last tag that fits is an end
    // tag starting four bytes before the limit.
    const std::string longPage = repeated("<p>x</p>", kHtmlPieceBytes / 8 + 1000);
    struct Row {
        const char* what;
        std::string html;
        bool atEnd;
        std::size_t length;
    } rows[] = {
        {"a short page", "<p>a</p><div>b</div>", true, 20},
        {"nested one too deep", repeated("<div>", deep), true, kHtmlPieceDepth * 5},
        {"end tags close", repeated("<div></div>", deep), true, deep * 11},
        {"void, self-closing and self-ending elements", repeated("<br><img src=a><p><li><td><x/>", deep), true,
         deep * 30},
        {"a script body and a comment are text", "<script>" + repeated("<div>", deep) + "</script><!--" +
                                                     repeated("<div>", deep) + "-->",
         true, 24 + 10 * deep},
        {"a long page, cut before the last tag that fits", longPage, false, kHtmlPieceBytes - 4},
        {"no tag at all", std::string(kHtmlPieceBytes + 5, 'x'), false, kHtmlPieceBytes},
    };
    for (const Row& row : rows) {
        const HtmlPiece piece = NextHtmlPiece(row.html, row.atEnd);
        EXPECT_EQ(piece.length, row.length) << row.what;
        EXPECT_FALSE(piece.skipped) << row.what;
    }
}

TEST(HtmlPieces, ATagOfTooManyAttributesIsAPieceToSkip) {
    // One over the limit even without the href added below; exactly the limit, as in the last
    // check, is still parsed.
    const std::string attributes = repeated(" x", kHtmlTagAttributes + 1);
    const std::string tag = "<a" + attributes + " href='a b'>";
    const HtmlPiece before = NextHtmlPiece("<p>" + tag + "<p>", true);
    EXPECT_EQ(before.length, 3u);
    EXPECT_FALSE(before.skipped);
    const HtmlPiece skipped = NextHtmlPiece(tag + "<p>", true);
    EXPECT_EQ(skipped.length, tag.size());
    EXPECT_TRUE(skipped.skipped);
    EXPECT_FALSE(NextHtmlPiece("<a" + repeated(" x", kHtmlTagAttributes) + ">", true).skipped);
}

TEST(HtmlPieces, ReferencesOfEveryPieceCountTheirPlaceFromThePageStart) {
    // Lines of nine bytes fill nearly two pieces, and the reference follows on the next line after
    // twelve bytes, hence column 13.
    std::string page = repeated("<p>x</p>\n", kHtmlPieceBytes / 9 * 2) + "<p><a href=\"far.html\">far</a>";
    TStringStream stream(page);
    std::vector<PageLink> links;
    std::size_t calls = 0;
    // Called for pieces without references too, so the calls must equal the pieces.
    const std::size_t pieces = ReadPagePieces(stream, PageType::html, [&](std::vector<PageLink> found) {
        ++calls;
        links.insert(links.end(), found.begin(), found.end());
        return true;
    }).pieces;
    EXPECT_GT(pieces, 1u);
    EXPECT_EQ(calls, pieces);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].url, "far.html");
    EXPECT_EQ(links[0].position.line, kHtmlPieceBytes / 9 * 2 + 1);
    EXPECT_EQ(links[0].position.column, 13u);
    EXPECT_EQ(page.compare(links[0].position.offset, 8, "far.html"), 0);
}

}  // namespace
}  // namespace tarvex
