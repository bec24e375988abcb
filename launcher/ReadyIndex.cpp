/*
 * Stores a search index of the book's pages as one file in the content folder, and tells whether a
 * stored one still fits the pages found there now. Both functions read the folder through
 * BookFolderPages, and the fingerprint kept in the index links them.
 */
#include "launcher/ReadyIndex.h"

#include <fstream>

#include "errors/IdException.h"
#include "search/BookFolder.h"
#include "text/SystemFiles.h"

namespace tarvex {

std::string WriteReadyIndex(const std::string& contentFolder) {
    const std::unique_ptr<BookPageSource> pages = BookFolderPages(contentFolder);
    const std::unique_ptr<SearchIndex> index = BuildBookIndex(*pages);
    // Building and serializing finish before the file is opened with trunc, so an exception up to
    // here leaves an earlier index untouched.
    const std::string bytes = index->Serialized();
    const std::string path = contentFolder + std::string(kReadyIndexName);
    std::ofstream out(detail::FileSystemPath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Closing flushes the buffer, so this one test after it catches a failed open, write or flush.
    if (!out) {
        throw EWriteError("Cannot write the search index " + path);
    }
    return "Search index written: " + std::string(kReadyIndexName) + " (" + std::to_string(index->Pages()) +
           " pages, " + std::to_string(bytes.size()) + " bytes)\n";
}

std::string ReadyIndexLine(const std::string& contentFolder) {
    const std::unique_ptr<BookPageSource> pages = BookFolderPages(contentFolder);
    const std::optional<std::string> bytes = pages->ReadyIndex({});
    if (!bytes) {
        return {};
    }
    const std::unique_ptr<SearchIndex> index = SearchIndex::FromSerialized(*bytes);
    const std::string name(kReadyIndexName);
    // Must come before the fingerprint test, which dereferences index.
    if (!index) {
        return "Search index " + name + " is not one: the program builds its own (--check --write-index writes it)\n";
    }
    if (index->Fingerprint() != PagesFingerprint(pages->Pages())) {
        return "Search index " + name + " was built from other pages: the program builds its own "
               "(--check --write-index writes it again)\n";
    }
    return "Search index " + name + " matches the book's " + std::to_string(index->Pages()) + " pages\n";
}

}  // namespace tarvex
