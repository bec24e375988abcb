/*
 * These tests follow text through the search pipeline: page markup to plain text, text to terms, a
 * query to a match expression, matches to marked snippets, and finally an index that ranks, pages
 * and survives serialization. The early tests call the helper functions directly, so a failure
 * there points to one stage. The last test combines them and depends on the folding, pairing and
 * marking that the others fix in place.
 */
#include "search/SearchIndex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "search/PageText.h"
#include "search/SearchText.h"
#include "search/Snippet.h"

namespace tarvex {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Copies each term into an owned string, so the result does not depend on how long the views
// handed to the callback live. Returning true keeps the walk going to the end of the text.
std::vector<std::string> termsOf(std::string_view text) {
    std::vector<std::string> terms;
    ForEachSearchTerm(text, [&](std::string_view term, std::size_t, std::size_t) {
        terms.emplace_back(term);
        return true;
    });
    return terms;
}

TEST(SearchTermsTest, WordsFoldedAndRunsInPairs) {
    EXPECT_EQ(termsOf("The Straße, 2nd-ÉDITION"), (std::vector<std::string>{"the", "strasse", "2nd", "édition"}));
    // Pairs overlap: the five syllables of the first word give four terms. A change of script also
    // splits, so the Latin run and the Hangul after it become separate terms without a space
    // between them.
    EXPECT_EQ(termsOf("한국어사전 HTML문서"), (std::vector<std::string>{"한국", "국어", "어사", "사전", "html", "문서"}));
    // A lone syllable is itself; kanji and kana as pairs too.
    EXPECT_EQ(termsOf("책 東京都"), (std::vector<std::string>{"책", "東京", "京都"}));
    // Decomposed Hangul (as some systems write names) reads as the composed syllables.
    EXPECT_EQ(termsOf(CanonicalPageText("\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\xE1\x84\x80\xE1\x85\xB3\xE1\x86\xAF")),
              (std::vector<std::string>{"한글"}));
    // Bytes that are not UTF-8 part words and vanish.
    EXPECT_EQ(termsOf("ab\xFF" "cd"), (std::vector<std::string>{"ab", "cd"}));
}

TEST(SearchQueryTest, WordsAsPhrasesAndNoOperators) {
    EXPECT_EQ(detail::SearchQueryExpression("python list"), "\"python\" \"list\"");
    // Quoting turns OR, NOT and the star into ordinary text, and a quote inside a word is doubled
    // so that it cannot close the phrase early.
    EXPECT_EQ(detail::SearchQueryExpression("a\"b OR NOT c*"), "\"a\"\"b\" \"OR\" \"NOT\" \"c*\"");
    // A lone syllable gets a star outside the quotes because longer runs are stored as pairs: 한
    // equals no stored term of 한국, but begins one. Words made only of punctuation drop out.
    EXPECT_EQ(detail::SearchQueryExpression("한 ... --"), "\"한\"*");
    EXPECT_EQ(detail::SearchQueryExpression(" <> "), "");
}

TEST(SnippetTest, WordsAroundTheFirstPlaceMarked) {
    const auto snippet = [](std::string_view text, std::string_view query, std::size_t words = 24) {
        return MarkedSnippet(text, SnippetTerms(FoldedSearchText(query)), words);
    };
    EXPECT_EQ(snippet("대한민국의 표준어", "민국"), "대한\x01민국\x02의 표준어");
    // The mark covers the whole pair that the lone syllable begins, not just the syllable asked
    // for.
    EXPECT_EQ(snippet("대한민국", "한"), "대\x01한민\x02국");
    // The six-word window reaches the end of the text, so only the left side gets an ellipsis.
    EXPECT_EQ(snippet("one two three four five six Kettle seven eight nine", "kettle", 6),
              "\xE2\x80\xA6" "five six \x01Kettle\x02 seven eight nine");
    EXPECT_EQ(snippet("no such word here", "kettle", 2), "no such\xE2\x80\xA6");
    EXPECT_EQ(snippet("", "kettle"), "");
}

TEST(PageTextTest, TitleHeadingsAndBodyWithoutScriptsOrMarkup) {
    const PageText page = ReadPageText(
        "<html><head><title> The  Title </title><style>p{color:red}</style><script>var hidden=1</script></head>"
        "<body><h1>First <em>heading</em></h1><p>Body &amp; text<script>alsoHidden()</script></p>"
        "<h2>Second</h2><div>more\ttext</div><noscript>nothing</noscript></body></html>");
    EXPECT_EQ(page.title, "The Title");
    EXPECT_EQ(page.headings, "First heading\nSecond");
    EXPECT_EQ(page.body, "Body & text\nmore text");
    // Without a title element, the heading stands in as the title.
    EXPECT_EQ(ReadPageText("<h1>Only heading</h1><p>x</p>").title, "Only heading");
    // A page in an old code page still gives its words.
    EXPECT_EQ(ReadPageText("<p>caf\xE9 au lait</p>").body, "café au lait");
}

TEST(SearchIndexTest, RankingTitleAboveBodyMarkedEscapedAndServedBack) {
    SearchIndex index;
    // The body page has the word three times and the title page once, so the order checked below
    // comes from title weight, not from frequency.
    index.Add("/body.html", ReadPageText("<title>Other</title><p>kettle kettle kettle and a lot of words</p>"));
    index.Add("/title.html", ReadPageText("<title>The kettle</title><p>nothing much here at all</p>"));
    index.Add("/script.html", ReadPageText("<title>Tags</title><p>Write &lt;b&gt;bold&lt;/b&gt; like "
                                           "&lt;script&gt;alert(1)&lt;/script&gt;</p>"));
    const SearchResults kettle = index.Search("KETTLE", 0, 20);
    ASSERT_EQ(kettle.total, 2U);
    EXPECT_EQ(kettle.hits[0].name, "/title.html");
    EXPECT_EQ(kettle.hits[0].title, "The <mark>kettle</mark>");
    EXPECT_THAT(kettle.hits[1].snippet, HasSubstr("<mark>kettle</mark> <mark>kettle</mark>"));

    // The angle brackets only separate words here, leaving the terms b and script, and the page
    // must match both.
    const SearchResults script = index.Search("<b> script", 0, 20);
    ASSERT_EQ(script.total, 1U);
    // The page's own brackets come back escaped while the mark tags stay real, so escaping must
    // not touch the tags added around matches.
    EXPECT_THAT(script.hits[0].snippet, HasSubstr("&lt;<mark>b</mark>&gt;bold"));
    EXPECT_THAT(script.hits[0].snippet, HasSubstr("&lt;<mark>script</mark>&gt;alert"));
    EXPECT_THAT(script.hits[0].snippet, Not(HasSubstr("<script")));

    // Paging: the second of two.
    const SearchResults second = index.Search("kettle", 1, 1);
    ASSERT_EQ(second.hits.size(), 1U);
    EXPECT_EQ(second.hits[0].name, "/body.html");
    // An offset beyond the two matches gives an empty page, not an error.
    EXPECT_EQ(index.Search("kettle", 5, 20).hits.size(), 0U);

    // Written out and read back, the index answers the same and keeps its fingerprint.
    index.SetFingerprint("3-abc");
    const std::string bytes = index.Serialized();
    const std::unique_ptr<SearchIndex> again = SearchIndex::FromSerialized(bytes);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Fingerprint(), "3-abc");
    EXPECT_EQ(again->Search("kettle", 0, 20).hits[0].name, "/title.html");
    EXPECT_EQ(SearchIndex::FromSerialized("not a database"), nullptr);
    // Half of a valid image must be refused with null, just like bytes that never were an index.
    EXPECT_EQ(SearchIndex::FromSerialized(bytes.substr(0, bytes.size() / 2)), nullptr);
}

}  // namespace
}  // namespace tarvex
