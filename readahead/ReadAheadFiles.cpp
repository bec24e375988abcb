/*
 * Gives reading ahead its view of a book on disk: a document name is resolved to a path, which is
 * then opened as a plain file stream, and a folder can be listed to see what lies beside a file.
 * Only name lookup goes through the shared DocumentFiles; opening and listing use the paths
 * directly.
 */
#include "readahead/ReadAheadFiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "book/DocumentFiles.h"
#include "book/DocumentNames.h"
#include "text/Streams.h"
#include "text/SystemFiles.h"

namespace tarvex {

namespace {

class FolderFiles : public ReadAheadFiles {
public:
    FolderFiles(DocumentFiles& files, std::string contentFolder)
        : files_(files), contentFolder_(std::move(contentFolder)) {}
    std::optional<std::string> Resolve(std::string_view documentName) override {
        // Turned away before any lookup, so such a name never reaches the disk.
        if (!detail::IsConfinedDocumentName(documentName)) {
            return std::nullopt;
        }
        const std::shared_ptr<const DocumentFiles::Found> found = files_.Resolve(contentFolder_, documentName);
        return found ? std::optional<std::string>(found->path) : std::nullopt;
    }
    std::unique_ptr<TStream> Open(const std::string& path) override { return std::make_unique<TFileStream>(path); }
    std::vector<Entry> List(const std::string& folder, std::size_t most) override {
        std::vector<Entry> entries;
        std::error_code error;
        std::filesystem::directory_iterator it(detail::FileSystemPath(folder), error);
        for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            // Checked before adding, and folders count too: with most at 4096, a folder of exactly
            // 4096 entries is returned, while a 4097th empties the result instead of cutting it
            // short.
            if (entries.size() >= most) {
                return {};
            }
            Entry entry{detail::NameOfPath(it->path().filename()), 0, it->is_regular_file(error)};
            if (entry.file) {
                entry.size = static_cast<std::int64_t>(it->file_size(error));
            }
            entries.push_back(std::move(entry));
        }
        // A directory iterator promises no order, so the byte order List owes its callers is made
        // here.
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        return entries;
    }

private:
    // Held by reference: the DocumentFiles must outlive this object.
    DocumentFiles& files_;
    const std::string contentFolder_;
};

}  // namespace

std::unique_ptr<ReadAheadFiles> BookFiles(DocumentFiles& files, std::string contentFolder) {
    return std::make_unique<FolderFiles>(files, std::move(contentFolder));
}

}  // namespace tarvex
