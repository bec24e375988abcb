/*
 * Runs BookIndexer over small books written to a temporary folder and checks what it finds and the
 * page it answers with. Most tests write pages, start the indexer through indexAll, which waits
 * until Progress reports done, and then call Search or ResultsPage. One test holds indexing back
 * in the callback given to Start to see what is answered meanwhile, and one puts a ready-made
 * index into the book's folder first.
 */
#include "search/BookIndexer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "search/BookFolder.h"
#include "test_support/TempFolder.h"
#include "test_support/WaitUntil.h"

namespace tarvex {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// A small book of Korean and English pages, with a script in one page's text.
void writeBook(const TempFolder& book) {
    book.writeFile("index.html",
                   "<html><head><title>책 소개</title></head><body><h1>차례</h1>"
                   "<p>이 책은 한국어 문법과 파이썬 프로그래밍을 다룹니다.</p></body></html>");
    book.writeFile("ko/grammar.html",
                   "<title>문법</title><h1>조사와 어미</h1><p>대한민국의 표준어는 서울말을 바탕으로 한다.</p>");
    book.writeFile("ko/history.html",
                   "<title>역사</title><p>훈민정음은 세종대왕이 만든 문자이다.</p>");
    book.writeFile("en/lists.html",
                   "<title>Lists</title><h2>Sorting a list</h2><p>Use sorted() to get a new sorted list.</p>");
    // The upper-case extension must be accepted as a page. The word script stands here once as
    // escaped text, which has to be found, and once as a real element, whose content must not be.
    book.writeFile("en/tags.HTM",
                   "<title>Markup</title><p>A page may show &lt;script&gt;alert(1)&lt;/script&gt; "
                   "as text.</p><script>document.write('hidden words')</script>");
    // Neither this file nor the one in the hidden folder is a page; both hold the word sorted, so
    // indexing them would add names to the results for it.
    book.writeFile("style.css", "p { color: sorted }");
    book.writeFile(".hidden/secret.html", "<p>sorted hidden</p>");
}

// Sorted by name, so comparisons do not depend on rank; a test that cares about the order looks at
// hits itself.
std::vector<std::string> namesOf(const SearchResults& results) {
    std::vector<std::string> names;
    for (const SearchHit& hit : results.hits) {
        names.push_back(hit.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The callback returns at once, so nothing holds indexing back. A failed ASSERT here leaves only
// this helper, and the calling test still runs on.
void indexAll(BookIndexer& indexer, const TempFolder& book) {
    indexer.Start(BookFolderPages(book.folder()), [] { return true; });
    ASSERT_TRUE(waitUntil([&] { return indexer.Progress().done; }, 10s));
}

TEST(BookIndexerTest, FindsWhatEachPageSaysAndNothingElse) {
    TempFolder book;
    writeBook(book);
    book.writeFile("ko/added.html", "<title>덧붙인 쪽</title><p>나중에 넣은 낱말 무지개</p>");
    BookIndexer indexer;
    indexAll(indexer, book);
    // Five pages from writeBook and the added one; the style sheet and the hidden page are not
    // counted.
    EXPECT_EQ(indexer.Progress().indexed, 6U);
    EXPECT_EQ(indexer.Progress().pages, 6U);
    const struct {
        const char* query;
        std::vector<std::string> found;
    } cases[] = {
        {"한국어", {"/index.html"}},
        // Two syllables inside longer words and sentences.
        {"민국", {"/ko/grammar.html"}},
        {"정음", {"/ko/history.html"}},
        {"세종", {"/ko/history.html"}},
        {"서울", {"/ko/grammar.html"}},
        {"무지개", {"/ko/added.html"}},
        {"책", {"/index.html"}},
        // All words must be on the page, letter case aside.
        {"SORTED list", {"/en/lists.html"}},
        {"sorted 문법", {}},
        {"script", {"/en/tags.HTM"}},
        // Not from scripts, styles, hidden folders or other files.
        {"hidden", {}},
        {"color", {}},
        {"국민", {}},
        {"", {}},
    };
    // 국민 finds nothing although 대한민국의 holds both syllables: its pairs are 대한, 한민, 민국 and 국의.
    // "sorted 문법" fails because each word is on some page but no page has both.
    for (const auto& c : cases) {
        EXPECT_EQ(namesOf(indexer.Search(c.query, 0, 20)), c.found) << c.query;
    }
}

// A Korean book of 120 pages: a two-syllable word inside longer words is found on the
// pages that hold it, best first where it stands twice, and on no other.
TEST(BookIndexerTest, TwoSyllablesFoundInAKoreanBookOfManyPages) {
    TempFolder book;
    // Filler in which none of the words searched for below occurs, not even across two syllables
    // of a longer word.
    const char* words[] = {"하늘은", "바다에서", "나무를", "사람이", "마음으로", "시간의", "도시가", "노래는"};
    for (int i = 0; i < 120; ++i) {
        std::string body;
        for (int j = 0; j < 200; ++j) {
            // 3 and 8 share no factor, so any eight words in a row are all different and each page
            // holds every filler word 25 times. The pages differ in order, not in weight.
            body += words[(i * 7 + j * 3) % 8];
            body += ' ';
        }
        // True for 7, 47 and 87, each with 민국 once.
        if (i % 40 == 7) {
            body += "우리 민족의 민국 정신";
        }
        // 77 is not one of the pages above (77 % 40 is 37). It holds 민국 twice, inside 대한민국헌법 and
        // 대한민국은, and so should rank first.
        if (i == 77) {
            body += "대한민국헌법 제1조: 대한민국은 민주공화국이다.";
        }
        // Starting at 1000 gives every name four digits, so sorting by name is sorting by number.
        book.writeFile("장/" + std::to_string(1000 + i) + ".html", "<title>" + std::to_string(i) + "장</title><p>" + body + "</p>");
    }
    BookIndexer indexer;
    indexAll(indexer, book);
    const SearchResults found = indexer.Search("민국", 0, 20);
    ASSERT_EQ(found.total, 4U);
    EXPECT_EQ(found.hits[0].name, "/장/1077.html");
    EXPECT_EQ(namesOf(found), (std::vector<std::string>{"/장/1007.html", "/장/1047.html", "/장/1077.html", "/장/1087.html"}));
    EXPECT_EQ(indexer.Search("헌법", 0, 20).total, 1U);
    EXPECT_EQ(indexer.Search("국민", 0, 20).total, 0U);
}

TEST(BookIndexerTest, ResultsPageEscapesTheQueryAndTheBook) {
    TempFolder book;
    writeBook(book);
    BookIndexer indexer;
    indexAll(indexer, book);
    // The query is <script> once decoded. Its angle brackets separate terms, so the search is for
    // the word alone, while the search field has to show the whole query, escaped.
    const std::string page = indexer.ResultsPage("q=%3Cscript%3E");
    EXPECT_THAT(page, HasSubstr("value=\"&lt;script&gt;\""));
    EXPECT_THAT(indexer.ResultsPage("q=%3Cb%3E%22"), HasSubstr("value=\"&lt;b&gt;&quot;\""));
    EXPECT_THAT(indexer.ResultsPage("q=%3Cb%3E%22"), Not(HasSubstr("<b>")));
    // The mark encloses just the term; the brackets around it come from the page's text and must
    // arrive escaped.
    EXPECT_THAT(page, HasSubstr("&lt;<mark>script</mark>&gt;alert(1)"));
    EXPECT_THAT(page, Not(HasSubstr("<script")));
    EXPECT_THAT(page, HasSubstr("<a href=\"/en/tags.HTM\">Markup</a>"));
    EXPECT_THAT(page, Not(HasSubstr("색인 중")));
    // The escapes spell 세종 in UTF-8. The page has 세종대왕이, and only the first pair is marked because
    // 종대 is not in the query.
    EXPECT_THAT(indexer.ResultsPage("q=%EC%84%B8%EC%A2%85"), HasSubstr("<mark>세종</mark>대왕"));
    EXPECT_THAT(indexer.ResultsPage("q=nothingatall"), HasSubstr(std::string(kSearchNothingFoundText)));
}

// 45 pages that all match make two full result pages and a third with 5 hits.
TEST(BookIndexerTest, TwentyToAPageWithNextAndPrevious) {
    TempFolder book;
    for (int i = 0; i < 45; ++i) {
        book.writeFile("p" + std::to_string(100 + i) + ".html", "<title>Page " + std::to_string(i) + "</title><p>common</p>");
    }
    BookIndexer indexer;
    indexAll(indexer, book);
    const SearchRequest first = ParseSearchRequest("q=common");
    EXPECT_EQ(indexer.Search(first.query, 0, kHitsPerPage).hits.size(), 20U);
    const std::string last = indexer.ResultsPage("q=common&start=40");
    // 40 + 1 to 40 + 5. The last number equals the total, so there is no next link, and the
    // previous one goes back from 40 to 20.
    EXPECT_THAT(last, HasSubstr("찾은 쪽 45개 중 41–45"));
    EXPECT_THAT(last, HasSubstr("href=\"/:search?q=common&amp;start=20\">이전"));
    EXPECT_THAT(last, Not(HasSubstr("다음")));
    EXPECT_THAT(indexer.ResultsPage("q=common"), HasSubstr("href=\"/:search?q=common&amp;start=20\">다음"));
}

// While the program answers a request indexing waits; a search is answered meanwhile
// from what is indexed, with how far indexing has come.
TEST(BookIndexerTest, WaitsForRequestsAndAnswersMeanwhile) {
    TempFolder book;
    writeBook(book);
    // Declared before the indexer and so destroyed after it, since the callback uses them for as
    // long as indexing runs.
    std::mutex lock;
    std::condition_variable changed;
    bool requestOpen = true;
    int pauses = 0;
    BookIndexer indexer;
    // Blocks inside the callback until the request is closed, and returns at once on later calls.
    // Start itself has to return while the callback is still waiting, or the test would get no
    // further.
    indexer.Start(BookFolderPages(book.folder()), [&] {
        std::unique_lock<std::mutex> guard(lock);
        ++pauses;
        changed.notify_all();
        changed.wait(guard, [&] { return !requestOpen; });
        return true;
    });
    {
        // Once pauses is above 0 indexing is known to stand in the callback, so the checks below
        // do not race with it.
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return pauses > 0; }));
    }
    const auto before = std::chrono::steady_clock::now();
    // An answer that waited for indexing to finish would never come, as requestOpen is cleared
    // only further down.
    const std::string page = indexer.ResultsPage("q=sorted");
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    // 0 / 0 because the callback is reached before any page has been counted.
    EXPECT_THAT(page, HasSubstr("색인 중: 0 / 0 쪽"));
    EXPECT_EQ(indexer.Progress().indexed, 0U);
    {
        // Changed under the lock, so the waiting callback cannot miss it between testing the flag
        // and going to sleep.
        const std::lock_guard<std::mutex> guard(lock);
        requestOpen = false;
    }
    changed.notify_all();
    ASSERT_TRUE(waitUntil([&] { return indexer.Progress().done; }, 10s));
    EXPECT_EQ(namesOf(indexer.Search("sorted", 0, 20)), std::vector<std::string>{"/en/lists.html"});
}

TEST(BookIndexerTest, ReadyIndexUsedOnlyForTheSamePages) {
    TempFolder book;
    writeBook(book);
    {
        const auto source = BookFolderPages(book.folder());
        const std::string bytes = BuildBookIndex(*source)->Serialized();
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before an indexer looks for it. Binary mode keeps the bytes of the database as they are.
        std::ofstream(book.path() / std::string(kReadyIndexName), std::ios::binary) << bytes;
    }
    {
        // The block ends this indexer before the book is changed below.
        BookIndexer indexer;
        indexAll(indexer, book);
        EXPECT_TRUE(indexer.UsedReadyIndex());
        EXPECT_EQ(namesOf(indexer.Search("세종", 0, 20)), std::vector<std::string>{"/ko/history.html"});
    }
    // A page added after the index was written: the program builds its own and finds it.
    book.writeFile("en/new.html", "<title>New</title><p>freshly written rainbow</p>");
    // The old index file still lies in the folder, so only comparing the pages can tell that it no
    // longer fits.
    BookIndexer indexer;
    indexAll(indexer, book);
    EXPECT_FALSE(indexer.UsedReadyIndex());
    EXPECT_EQ(namesOf(indexer.Search("rainbow", 0, 20)), std::vector<std::string>{"/en/new.html"});
}

}  // namespace
}  // namespace tarvex
