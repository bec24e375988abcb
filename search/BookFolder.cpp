/*
 * Walks a folder on disk for HTML pages and gives each one's document name, file path, size and
 * time to the indexer. Pages() works from directory entries and file status alone; contents are
 * read later, one page per Read call, while ReadyIndex fetches the database file at the folder's
 * top. Both reads go through readWhole, which gives none for a file it cannot open or read to its
 * end. The folder's name is the only state kept, so the calls do not depend on one another.
 */
#include "search/BookFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "text/IdURI.h"
#include "text/SystemFiles.h"

namespace tarvex {

namespace {

// Pages larger than this are not indexed: a book's pages are far smaller, and the reader
// is better served by the rest of the book than by one huge file's words.
constexpr std::int64_t kLargestIndexedPage = 8 * 1024 * 1024;

// The file whole, read in pieces of 64 KiB with between called before each.
std::optional<std::string> readWhole(const std::string& path, const std::function<bool()>& between = {}) {
    std::ifstream in(detail::FileSystemPath(path), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        if (between && !between()) {
            return std::nullopt;
        }
        // A short last piece fails the stream but still counts: 100 KiB arrive as 65536 and then
        // 36864 bytes, and a third read that brings 0 ends the loop. An empty file gives an empty
        // string, not none.
        if (!in.read(buffer, sizeof buffer) && in.gcount() == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    // The end of the file and a read error both end the loop; bad() tells them apart, so half a
    // file never passes for a whole one.
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

class FolderPages : public BookPageSource {
public:
    explicit FolderPages(std::string folder) : folder_(std::move(folder)) {}

    std::vector<BookPage> Pages() override {
        std::vector<BookPage> pages;
        std::error_code error;
        const std::filesystem::path root = detail::FileSystemPath(folder_);
        std::filesystem::recursive_directory_iterator it(root, error);
        for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            const std::string leaf = detail::NameOfPath(it->path().filename());
            if (!leaf.empty() && leaf[0] == '.') {
                if (it->is_directory(error)) {
                    // This has to happen before the next increment, which would otherwise go down
                    // into the hidden folder.
                    it.disable_recursion_pending();
                }
                continue;
            }
            if (!detail::IsIndexedPageName(leaf) || !it->is_regular_file(error)) {
                continue;
            }
            const std::string path = detail::NameOfPath(it->path());
            const detail::FileStatus status = detail::StatusOfPath(path);
            if (status.size > kLargestIndexedPage) {
                continue;
            }
            std::string name(1, '/');
            name += detail::NameOfPath(it->path().lexically_relative(root));
            std::replace(name.begin(), name.end(), '\\', '/');
            pages.push_back({std::move(name), path, status.size, status.modified});
        }
        // The directory iterator promises no order, and PagesFingerprint hashes the pages in
        // sequence, so the same folder must always list them alike.
        std::sort(pages.begin(), pages.end(),
                  [](const BookPage& a, const BookPage& b) { return detail::BeforeInFolderOrder(a.name, b.name); });
        return pages;
    }

    std::optional<std::string> Read(const BookPage& page) override { return readWhole(page.path); }

    std::optional<std::string> ReadyIndex(const std::function<bool()>& between) override {
        const std::string path = folder_ + std::string(kReadyIndexName);
        if (detail::KindOfPath(path) != detail::PathKind::file) {
            return std::nullopt;
        }
        // The index may be megabytes: a request waits at most for one piece of it.
        return readWhole(path, between);
    }

private:
    std::string folder_;
};

}  // namespace

namespace detail {

// What follows the last dot decides: a.HTML passes, a.html.bak and a bare html do not. Only A to Z
// are lowered, whatever the locale.
bool IsIndexedPageName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return extension == "html" || extension == "htm" || extension == "xhtml";
}

}  // namespace detail

std::unique_ptr<BookPageSource> BookFolderPages(std::string contentFolder) {
    return std::make_unique<FolderPages>(std::move(contentFolder));
}

}  // namespace tarvex
