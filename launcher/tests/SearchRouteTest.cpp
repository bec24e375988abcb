// The book's search as the program serves it: the results page at its reserved path,
// built while requests allow it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "http/IdHTTPHeaderInfo.h"
#include "readahead/ReadAhead.h"
#include "launcher/ReadyIndex.h"
#include "launcher/tests/StartUpFixture.h"
#include "server/IdTCPServer.h"
#include "test_support/TempFolder.h"
#include "test_support/WaitUntil.h"

namespace tarvex::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(StartUp, SearchResultsServedAtTheirPathWithTheBookPagesFound) {
    book.writeFile("ecatalog5.html", "<title>표지</title><p>첫 쪽</p>");
    for (int i = 0; i < 30; ++i) {
        book.writeFile("ch/p" + std::to_string(i) + ".html", "<title>Chapter " + std::to_string(i) + "</title><p>page</p>");
    }
    book.writeFile("ch/last.html", "<title>끝</title><p>대한민국 헌법</p>");
    Activate();
    EXPECT_EQ(window.searchAddress, "http://127.0.0.1:8093/:search?q=") << ::testing::PrintToString(journal);
    // The query goes in still percent-encoded, as it stands in a URL; the handler has to decode
    // it.
    const auto answer = [this](const std::string& path, const std::string& query) {
        TIdHTTPRequestInfo request;
        request.SetDocumentPath(path);
        request.SetQueryText(query);
        request.SetRequestMethod("GET");
        TIdHTTPResponseInfo response(nullptr);
        TIdPeerThread thread;  // not consulted
        serverPtr->onCommandGet(thread, request, response);
        return std::make_pair(response.StatusCode(), response.BodyText());
    };
    // Polled, because the results may lack the page until the index has been built.
    ASSERT_TRUE(waitUntil([&] { return answer("/:search", "q=%EB%AF%BC%EA%B5%AD").second.find("/ch/last.html") !=
                                       std::string::npos; },
                          10s));
    EXPECT_EQ(answer("/ch/p1.html", "").first, 200);
}

// The request is held open across the other thread's wait, so AwaitPause can return only after
// End.
TEST(ReadAheadRequestsTest, OtherPauseWorkWaitsForTheRequestsToEnd) {
    ReadAhead readAhead([](std::string_view, PageType, std::string_view) { return PageReferences{}; });
    std::atomic<bool> passed{false};
    ReadAhead::Request request = readAhead.RequestBegins();
    std::thread other([&] {
        EXPECT_TRUE(readAhead.AwaitPause());
        passed = true;
    });
    // Gives the other thread time to reach its wait. On a slow machine the check below may prove
    // less, but it cannot fail wrongly.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(passed.load());
    // Must come before the join, which would otherwise wait on a thread that is itself waiting for
    // this request.
    request.End();
    EXPECT_TRUE(waitUntil([&] { return passed.load(); }, 5s));
    other.join();
}

}  // namespace
}  // namespace tarvex::testing

namespace tarvex {
namespace {

// Takes one folder through four states in order: no index, a matching one, one built from fewer
// pages, and a file that is no index. Each step relies on what the step before left there.
TEST(ReadyIndexTest, WrittenThenSaidToMatchUntilAPageChanges) {
    TempFolder book;
    book.writeFile("ecatalog5.html", "<title>표지</title><p>첫 쪽</p>");
    EXPECT_EQ(ReadyIndexLine(book.folder()), "");
    // rfind from position 0 compares the beginning alone, so what follows the page count is left
    // open.
    EXPECT_EQ(WriteReadyIndex(book.folder()).rfind("Search index written: autorun-search.db (1 pages, ", 0), 0U);
    EXPECT_EQ(ReadyIndexLine(book.folder()), "Search index autorun-search.db matches the book's 1 pages\n");
    book.writeFile("more.html", "<p>another page</p>");
    EXPECT_THAT(ReadyIndexLine(book.folder()), ::testing::HasSubstr("was built from other pages"));
    book.writeFile("autorun-search.db", "not an index");
    EXPECT_THAT(ReadyIndexLine(book.folder()), ::testing::HasSubstr("is not one"));
}

}  // namespace
}  // namespace tarvex
