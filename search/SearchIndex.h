#pragma once
// The full-text index of a book's pages: SQLite's FTS5 in memory, with the terms of
// SearchText.h, ranked by bm25 with the title and headings above the body. Safe to share
// between threads (one lock: an answer waits at most for one page being added).

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/IdException.h"
#include "search/PageText.h"

struct sqlite3;

namespace tarvex {

class ESearchIndexError : public Exception {
public:
    using Exception::Exception;
};

struct SearchHit {
    std::string name;     // the page's document name ("/" first)
    std::string title;    // HTML: escaped, the query's words marked with <mark>
    std::string snippet;  // HTML: a piece of the text around the words, escaped and marked
};

struct SearchResults {
    std::size_t total = 0;        // pages found in all
    std::vector<SearchHit> hits;  // the ones asked for, best first
};

class SearchIndex {
public:
    // An empty index in memory.
    SearchIndex();
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // An index from the bytes Serialized gave; none when they are not such an index.
    [[nodiscard]] static std::unique_ptr<SearchIndex> FromSerialized(std::string_view bytes);

    void Add(std::string_view name, const PageText& page);
    // The hits from first on, at most count of them. A query is words (all must be on a
    // page); none of its characters is an operator.
    [[nodiscard]] SearchResults Search(std::string_view query, std::size_t first, std::size_t count);
    [[nodiscard]] std::size_t Pages();

    // What the index was built from (see PagesFingerprint), kept with it.
    void SetFingerprint(const std::string& fingerprint);
    [[nodiscard]] std::string Fingerprint();
    // The index as the bytes of an SQLite database file.
    [[nodiscard]] std::string Serialized();

private:
    explicit SearchIndex(sqlite3* db);
    void prepare();

    std::mutex lock_;
    sqlite3* db_ = nullptr;
};

namespace detail {

// The FTS5 query of a reader's words: each word a quoted phrase (its terms in a row), a
// lone CJK character as a prefix; "" when no word has a term.
[[nodiscard]] std::string SearchQueryExpression(std::string_view query);

// Text as HTML: &, <, >, " and ' escaped.
[[nodiscard]] std::string EscapedSearchHtml(std::string_view text);

// A snippet as SQLite gives it, with \x01 and \x02 around the words, as HTML: escaped,
// the words in <mark>.
[[nodiscard]] std::string MarkedHtml(std::string_view text);

}  // namespace detail
}  // namespace tarvex
