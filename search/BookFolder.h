#pragma once
// The pages of a book's folder for the search index: every HTML file below it, in the
// order a disc laid out folder by folder holds them.

#include <memory>
#include <string>

#include "search/BookIndexer.h"

namespace tarvex {

// contentFolder ends with its separator. Hidden folders (a name starting with ".") are
// left out, as the reader never reaches them.
[[nodiscard]] std::unique_ptr<BookPageSource> BookFolderPages(std::string contentFolder);

namespace detail {

// True for the names indexed as pages: .html, .htm, .xhtml in any letter case.
[[nodiscard]] bool IsIndexedPageName(std::string_view name);

}  // namespace detail
}  // namespace tarvex
