/*
 * Fills a search index on a background thread while callers search what it holds so far. Start
 * launches run, which lists the pages, takes their fingerprint, and then either adopts a matching
 * ready index or adds the pages one by one to the index that searches already use. Searches reach
 * the current index through an atomic pointer and progress through atomic counters, while
 * SearchIndex locks its own database. BuildBookIndex does the indexing in one go on the caller's
 * thread.
 */
#include "search/BookIndexer.h"

#include <cstdio>

namespace tarvex {

namespace {

// FNV-1a, 64 bits: a fingerprint, not a secret.
void mix(std::uint64_t& hash, std::string_view bytes) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ULL;
    }
    // A closing byte that UTF-8 text never contains keeps neighbouring fields apart: size 12 with
    // time 3 hashes differently from size 1 with time 23.
    hash ^= 0xFF;
    hash *= 0x100000001B3ULL;
}

std::unique_ptr<SearchIndex> readyIndexOf(BookPageSource& source, const std::string& fingerprint,
                                          const std::function<bool()>& between) {
    std::optional<std::string> bytes = source.ReadyIndex(between);
    if (!bytes) {
        return nullptr;
    }
    std::unique_ptr<SearchIndex> index = SearchIndex::FromSerialized(*bytes);
    return index && index->Fingerprint() == fingerprint ? std::move(index) : nullptr;
}

void addPage(SearchIndex& index, BookPageSource& source, const BookPage& page) {
    if (std::optional<std::string> bytes = source.Read(page)) {
        index.Add(page.name, ReadPageText(*bytes));
    }
}

}  // namespace

// The order of the pages counts as well as their data. An empty list gives 0-cbf29ce484222325, the
// untouched starting value.
std::string PagesFingerprint(const std::vector<BookPage>& pages) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const BookPage& page : pages) {
        mix(hash, page.name);
        mix(hash, std::to_string(page.size));
        mix(hash, std::to_string(page.modified));
    }
    char text[32];
    std::snprintf(text, sizeof text, "%zu-%016llx", pages.size(), static_cast<unsigned long long>(hash));
    return text;
}

std::unique_ptr<SearchIndex> BuildBookIndex(BookPageSource& source) {
    auto index = std::make_unique<SearchIndex>();
    const std::vector<BookPage> pages = source.Pages();
    for (const BookPage& page : pages) {
        addPage(*index, source, page);
    }
    index->SetFingerprint(PagesFingerprint(pages));
    return index;
}

BookIndexer::~BookIndexer() {
    // The flag goes up before the join so that the page loop ends early; the join keeps the
    // members alive until the thread has let go of them.
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

void BookIndexer::Start(std::unique_ptr<BookPageSource> source, Pause pause) {
    // The exchange lets exactly one caller through, even when two call at once.
    if (started_.exchange(true)) {
        return;
    }
    thread_ = std::thread([this, source = std::move(source), pause = std::move(pause)]() mutable {
        run(std::move(source), std::move(pause));
    });
}

void BookIndexer::run(std::unique_ptr<BookPageSource> source, Pause pause) {
    try {
        if (!pause()) {
            return;
        }
        const std::vector<BookPage> pages = source->Pages();
        pages_ = pages.size();
        const std::string fingerprint = PagesFingerprint(pages);
        if (!pause()) {
            return;
        }
        if (std::unique_ptr<SearchIndex> ready = readyIndexOf(*source, fingerprint, [&] { return !stopping_ && pause(); })) {
            // Ownership is settled before the pointer is switched, so a search sees either index
            // complete. The built_ index stays alive, as a search may still be running in it.
            ready_ = std::move(ready);
            index_ = ready_.get();
            readyUsed_ = true;
            indexed_ = pages.size();
            done_ = true;
            return;
        }
        for (const BookPage& page : pages) {
            if (stopping_ || !pause()) {
                return;
            }
            addPage(*built_, *source, page);
            ++indexed_;
        }
        // Set only after the last page, so an index cut short carries no fingerprint.
        built_->SetFingerprint(fingerprint);
    } catch (const std::exception&) {
        // Search then answers from what was indexed; the book is served as ever.
    }
    done_ = true;
}

SearchResults BookIndexer::Search(std::string_view query, std::size_t first, std::size_t count) {
    return index_.load()->Search(query, first, count);
}

SearchProgress BookIndexer::Progress() const {
    return {indexed_.load(), pages_.load(), done_.load()};
}

std::string BookIndexer::ResultsPage(std::string_view queryText) {
    const SearchRequest request = ParseSearchRequest(queryText);
    // Progress is read before the search: when it says done, the search that follows covers all
    // that was indexed.
    const SearchProgress progress = Progress();
    SearchResults results;
    try {
        results = Search(request.query, request.start, kHitsPerPage);
    } catch (const ESearchIndexError&) {
        // A query the engine cannot take finds nothing.
    }
    return SearchResultsPage(request, results, progress);
}

}  // namespace tarvex
