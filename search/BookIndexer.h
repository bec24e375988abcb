#pragma once
// Building a book's search index while the reader reads: one thread reads the pages one
// at a time, each only once the program's requests allow it (a request always goes
// first), and answers searches from the pages indexed so far. A ready index the book
// carries is used at once when it was built from these very pages.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "search/SearchIndex.h"
#include "search/SearchPage.h"

namespace tarvex {

// The file at the book's top into which the publisher's check writes a ready index (an
// SQLite database): a name the check reserves, as it does the results page's path.
inline constexpr std::string_view kReadyIndexName = "autorun-search.db";

// One page of the book as the indexer sees it.
struct BookPage {
    std::string name;  // its document name ("/" first)
    std::string path;  // its file
    std::int64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since 1970
};

// Where the pages come from; the program's side gives it (its file lookup, its order).
class BookPageSource {
public:
    virtual ~BookPageSource() = default;
    // The book's pages in the order they are best read in (a disc's folder order).
    [[nodiscard]] virtual std::vector<BookPage> Pages() = 0;
    // A page's bytes; none when it cannot be read.
    [[nodiscard]] virtual std::optional<std::string> Read(const BookPage& page) = 0;
    // The ready index's bytes the book carries, when it does, read in pieces with
    // between called before each (it waits for the reader's pause; false: give up).
    [[nodiscard]] virtual std::optional<std::string> ReadyIndex(const std::function<bool()>& between) = 0;
};

// Names, sizes and times of the pages, as a short text: a ready index is used only for
// the pages it was built from.
[[nodiscard]] std::string PagesFingerprint(const std::vector<BookPage>& pages);

// Builds the whole index of the pages now (for the publisher's check).
[[nodiscard]] std::unique_ptr<SearchIndex> BuildBookIndex(BookPageSource& source);

class BookIndexer {
public:
    // Waits until no request is being answered; false when indexing is to stop.
    using Pause = std::function<bool()>;

    BookIndexer() = default;
    // Stops the thread after the page under way.
    ~BookIndexer();
    BookIndexer(const BookIndexer&) = delete;
    BookIndexer& operator=(const BookIndexer&) = delete;

    // Starts the thread; once only.
    void Start(std::unique_ptr<BookPageSource> source, Pause pause);
    [[nodiscard]] SearchResults Search(std::string_view query, std::size_t first, std::size_t count);
    [[nodiscard]] SearchProgress Progress() const;
    // The results page of a request's query text.
    [[nodiscard]] std::string ResultsPage(std::string_view queryText);
    // True once a ready index was taken (for tests and figures).
    [[nodiscard]] bool UsedReadyIndex() const { return readyUsed_.load(); }

private:
    void run(std::unique_ptr<BookPageSource> source, Pause pause);

    std::unique_ptr<SearchIndex> built_ = std::make_unique<SearchIndex>();
    std::atomic<SearchIndex*> index_{built_.get()};
    std::unique_ptr<SearchIndex> ready_;
    std::atomic<std::size_t> indexed_{0};
    std::atomic<std::size_t> pages_{0};
    std::atomic<bool> done_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> readyUsed_{false};
    std::thread thread_;
};

}  // namespace tarvex
