#pragma once
// The page the program answers a search with: its own search field, how far indexing has
// come while it goes on, and for each hit the page's title as its link and a snippet
// with the words marked, best first, a few to a page with links to the next and the
// previous few. Its texts are Korean.

#include <cstddef>
#include <string>
#include <string_view>

#include "search/SearchIndex.h"

namespace tarvex {

// The results page's path: it holds a ":", which the document handler never serves from
// the book, so no book file can stand in its place.
inline constexpr std::string_view kSearchPath = "/:search";
inline constexpr std::size_t kHitsPerPage = 20;

inline constexpr std::string_view kSearchTitleText = "책에서 찾기";
inline constexpr std::string_view kSearchButtonText = "찾기";
inline constexpr std::string_view kSearchNothingFoundText = "찾는 말이 있는 쪽이 없습니다.";
inline constexpr std::string_view kSearchAskText = "찾을 말을 넣으세요.";
inline constexpr std::string_view kSearchPreviousText = "이전";
inline constexpr std::string_view kSearchNextText = "다음";

// How far indexing has come: pages indexed of pages found.
struct SearchProgress {
    std::size_t indexed = 0;
    std::size_t pages = 0;
    bool done = false;
};

// What a results page was asked for: q (the words), start (the first hit shown, from 0).
struct SearchRequest {
    std::string query;
    std::size_t start = 0;
};

// Reads q and start from a request's query text (after "?", its escapes undone, "+" a blank).
[[nodiscard]] SearchRequest ParseSearchRequest(std::string_view queryText);

// The address of a results page: path and query, the words escaped.
[[nodiscard]] std::string SearchTarget(std::string_view query, std::size_t start = 0);

// The words as they go after "q=" in an address.
[[nodiscard]] std::string EncodedSearchWords(std::string_view words);

// "312 / 766 쪽"
[[nodiscard]] std::string SearchProgressText(const SearchProgress& progress);

// The whole page (UTF-8).
[[nodiscard]] std::string SearchResultsPage(const SearchRequest& request, const SearchResults& results,
                                            const SearchProgress& progress);

}  // namespace tarvex
